// For the desktop test only: a method on GNOME Shell's own bus connection that brings the
// window of a WM class to the front and answers the shell's wall-clock time of it (ms; -1: no
// such window), and one that leaves the Overview the shell starts in (windows get the focus only
// outside it).
'use strict';

const {Gio, GLib} = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `
<node>
  <interface name="org.keylume.Test.Focus">
    <method name="Activate">
      <arg type="s" direction="in" name="wm_class"/>
      <arg type="d" direction="out" name="at"/>
    </method>
    <method name="HideOverview"/>
  </interface>
</node>`;

class TestFocus {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, '/org/keylume/TestFocus');
    }

    disable() {
        this._object.unexport();
        this._object = null;
    }

    Activate(wmClass) {
        for (const actor of global.get_window_actors()) {
            const win = actor.get_meta_window();
            if (win.get_wm_class() === wmClass) {
                const at = GLib.get_real_time() / 1000;
                Main.activateWindow(win);
                return at;
            }
        }
        return -1;
    }

    HideOverview() {
        Main.overview.hide();
    }
}

function init() {
    return new TestFocus();
}
