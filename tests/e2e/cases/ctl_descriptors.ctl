$ probe hold 1100 2500
held 1100 connections
[exit 0]
$ probe socket
the socket file is there
[exit 0]
$ keylumectl side 3
side light 3 Steady red level 4
[exit 0]
$ second start
second instance: first one shown
[exit 0]
