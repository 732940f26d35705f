// For the desktop test only: a method on GNOME Shell's own bus connection that brings the
// window of a WM class to the front, and one that leaves the Overview the shell starts in
// (windows get the focus only outside it).
'use strict';

const {Gio} = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `
<node>
  <interface name="org.keylume.Test.Focus">
    <method name="Activate">
      <arg type="s" direction="in" name="wm_class"/>
      <arg type="b" direction="out" name="found"/>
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
                Main.activateWindow(win);
                return true;
            }
        }
        return false;
    }

    HideOverview() {
        Main.overview.hide();
    }
}

function init() {
    return new TestFocus();
}
