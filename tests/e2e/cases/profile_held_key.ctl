$ keylumectl profile new Game
made profile "Game"
[exit 0]
$ keylumectl profile use Game
profile "Game" in use
[exit 0]
