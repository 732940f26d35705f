$ keylumectl restore --yes
factory settings restored; the keyboard restarts
[exit 0]
