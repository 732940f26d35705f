$ keylumectl effect 5
[exit 3]
! keylumectl: WORK/data/ledeffect.xml could not be saved (write: No space left on device); nothing was changed
$ keylumectl bindings remove A
[exit 3]
! keylumectl: WORK/data/record.xml could not be saved (write: No space left on device); nothing was changed
$ keylumectl bindings list
A	0x70004	B
[exit 0]
