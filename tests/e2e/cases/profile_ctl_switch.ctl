$ keylumectl profile new Game
made profile "Game"
[exit 0]
$ keylumectl profile use game
profile "Game" in use
[exit 0]
$ keylumectl --json profile list
{"active":"Game","chosen":"Game","profiles":[{"name":"Profile 1","active":false,"apps":[]},{"name":"Game","active":true,"apps":[]}]}
[exit 0]
