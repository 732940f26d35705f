// What both forms of the extension share: tells Keylume which window is in front, at every
// change and whenever Keylume's name appears on the session bus. It only reports.

const BUS_NAME = 'org.keylume.Keylume1';
const OBJECT_PATH = '/org/keylume/Keylume1';
const INTERFACE = 'org.keylume.Keylume1.Focus';

// The name of the program's file, read from /proc; empty where it cannot be read.
function programName(pid) {
    if (!(pid > 0))
        return '';
    try {
        const target = GLib.file_read_link(`/proc/${pid}/exe`);
        return GLib.path_get_basename(target.replace(/ \(deleted\)$/, ''));
    } catch (e) {
        return '';
    }
}

// A Wayland window's WM class is its app id; an X window's is its WM_CLASS class, and its app
// id is the GTK application id where it has one.
function describe(win) {
    if (!win)
        return ['', '', ''];
    const wmClass = win.get_wm_class() ?? '';
    const exe = programName(win.get_pid());
    if (win.get_client_type() === Meta.WindowClientType.WAYLAND)
        return [wmClass, '', exe];
    return [win.get_gtk_application_id() ?? '', wmClass, exe];
}

class FocusReporter {
    constructor() {
        this._focusHandler = 0;
        this._nameWatch = 0;
        this._keylumeThere = false;
    }

    enable() {
        this._focusHandler = global.display.connect('notify::focus-window', () => this._report());
        this._nameWatch = Gio.bus_watch_name(Gio.BusType.SESSION, BUS_NAME,
            Gio.BusNameWatcherFlags.NONE,
            () => {
                this._keylumeThere = true;
                this._report();
            },
            () => {
                this._keylumeThere = false;
            });
    }

    disable() {
        if (this._focusHandler)
            global.display.disconnect(this._focusHandler);
        if (this._nameWatch)
            Gio.bus_unwatch_name(this._nameWatch);
        this._focusHandler = 0;
        this._nameWatch = 0;
        this._keylumeThere = false;
    }

    _report() {
        if (!this._keylumeThere)
            return;
        const names = describe(global.display.focus_window);
        Gio.DBus.session.call(BUS_NAME, OBJECT_PATH, INTERFACE, 'WindowActivated',
            new GLib.Variant('(sss)', names), null, Gio.DBusCallFlags.NO_AUTO_START, 2000, null,
            (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    // Keylume went away meanwhile, or refused a name: nothing to do here.
                }
            });
    }
}
