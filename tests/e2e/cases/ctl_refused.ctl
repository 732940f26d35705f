$ probe magic
exit 2
keylumectl: the Keylume window could not read the command (not a keylumectl message)
[exit 0]
$ probe version
exit 2
keylumectl: the Keylume window could not read the command (message format 9, this program reads 2)
[exit 0]
$ probe kind
exit 2
keylumectl: the Keylume window could not read the command (unknown message kind 7)
[exit 0]
$ probe reserved
exit 2
keylumectl: the Keylume window could not read the command (reserved header bytes are not zero)
[exit 0]
$ probe oversized
exit 2
keylumectl: the Keylume window could not read the command (a message of 268435456 bytes (at most 17825792))
[exit 0]
$ probe field
exit 2
keylumectl: the Keylume window could not read the command (a field is cut short)
[exit 0]
$ probe trailing
exit 2
keylumectl: the Keylume window could not read the command (more bytes after the message)
[exit 0]
$ probe reply
exit 2
keylumectl: the Keylume window could not read the command (a reply where a request was expected)
[exit 0]
$ probe request side 2
exit 0
side light 2 Rainbow cycle level 4
[exit 0]
