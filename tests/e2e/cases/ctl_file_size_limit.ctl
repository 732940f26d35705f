$ keylumectl bindings remove A
[exit 3]
! keylumectl: WORK/data/record.xml could not be saved (write: File too large); nothing was changed
$ keylumectl --json status
{"keyboard":true,"path":"hid#vid_1a2c&pid_2d3e&mi_01&col02#sim2","firmware":"v1.0","effect":{"number":0,"name":"Always on","brightness":4},"side":{"number":0,"name":"Breathing","level":4},"bound_keys":3000}
[exit 0]
