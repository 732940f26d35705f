$ keylumectl profile new Work
made profile "Work"
[exit 0]
$ keylumectl profile use Work
profile "Work" in use
[exit 0]
