$ stop the program
[exit 0]
$ keylumectl side 3
[exit 5]
! keylumectl: a Keylume program owns the keyboard but did not answer: no answer in time; nothing was changed
$ continue the program
[exit 0]
$ keylumectl --json status
{"keyboard":true,"path":"hid#vid_1a2c&pid_2d3e&mi_01&col02#sim2","firmware":"v1.0","effect":{"number":0,"name":"Always on","brightness":4},"side":{"number":0,"name":"Breathing","level":4},"bound_keys":0}
[exit 0]
