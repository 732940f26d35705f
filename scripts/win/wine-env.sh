# Sourced by the scripts that run a Windows program under wine (wine-run.sh for the test programs,
# wine-exec.sh for the rest): the wine prefix (created without
# questions when missing) with a resident server, quiet wine, and Qt's variables handed over as
# WINEQT_* (wine drops those starting with QT_); the platform is offscreen unless
# WINEQT_QPA_PLATFORM says otherwise.
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/keylume/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
for name in $(compgen -e); do
  case $name in
    QT_*) passed=WINE$name; [ -n "${!passed:-}" ] || export "$passed=${!name}" ;;
  esac
done
export WINEQT_QPA_PLATFORM="${WINEQT_QPA_PLATFORM:-offscreen}"
"$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" || { echo "no wine prefix at $WINEPREFIX" >&2; exit 1; }
# Lingers a minute after its last program; the stages stop it at their end.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
