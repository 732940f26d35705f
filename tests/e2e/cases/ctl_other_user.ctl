$ probe (as nobody) request effect 5
exit 1
keylumectl: the Keylume window takes commands only from its own user
[exit 0]
