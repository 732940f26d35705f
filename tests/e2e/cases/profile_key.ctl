$ keylumectl profile new Game
made profile "Game"
[exit 0]
