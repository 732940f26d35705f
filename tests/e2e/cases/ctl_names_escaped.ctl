$ keylumectl macros import evil.xml
imported 1 macro groups from evil.xml
[exit 0]
$ keylumectl macros list
1	\x1b]0;owned\x07	1 events
[exit 0]
$ keylumectl --json macros list
[{"number":1,"name":"\u001b]0;owned\u0007","events":1}]
[exit 0]
