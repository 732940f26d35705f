$ keylumectl bindings import other.xml
imported 1 bindings from other.xml
[exit 0]
