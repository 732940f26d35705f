$ keylumectl effect ripple --brightness 3
effect 5 Ripple brightness 3 speed 0
[exit 0]
$ keylumectl side 4 --level 6
side light 4 Steady green level 6
[exit 0]
$ keylumectl --json status
{"keyboard":true,"path":"hid#vid_1a2c&pid_2d3e&mi_01&col02#sim2","firmware":"v1.0","effect":{"number":5,"name":"Ripple","brightness":3,"speed":0},"side":{"number":4,"name":"Steady green","level":6},"bound_keys":1}
[exit 0]
$ keylumectl bindings export saved.xml
exported 1 bindings to saved.xml
[exit 0]
$ keylumectl bindings remove A
removed the binding of A
[exit 0]
$ keylumectl bindings list
[exit 0]
$ keylumectl bindings import saved.xml
imported 1 bindings from saved.xml
[exit 0]
$ keylumectl bindings list
A	0x70004	B
[exit 0]
$ keylumectl --data-dir / status
[exit 1]
! keylumectl: the Keylume window runs on the data folder WORK/data; close it to work on /
$ keylumectl restore
[exit 2]
! keylumectl: restore resets every setting and binding; add --yes to do it
