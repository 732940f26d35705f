$ keylumectl --json bindings list (summary)
1540101 bytes, 20000 bindings
[exit 0]
$ keylumectl macros list
[exit 0]
