$ keylumectl bindings import folder
[exit 3]
! keylumectl: cannot read folder: it is a folder; nothing was changed
$ keylumectl macros import folder
[exit 3]
! keylumectl: cannot read folder: it is a folder; nothing was changed
$ keylumectl bindings import /dev/zero
[exit 3]
! keylumectl: cannot read /dev/zero: it is not a regular file; nothing was changed
$ keylumectl macros import /dev/zero
[exit 3]
! keylumectl: cannot read /dev/zero: it is not a regular file; nothing was changed
$ keylumectl bindings import pipe
[exit 3]
! keylumectl: cannot read pipe: it is not a regular file; nothing was changed
$ keylumectl macros import pipe
[exit 3]
! keylumectl: cannot read pipe: it is not a regular file; nothing was changed
$ keylumectl bindings list
A	0x70004	B
[exit 0]
