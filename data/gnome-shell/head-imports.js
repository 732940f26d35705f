// Keylume focus reporter (GNOME Shell 43 and 44).
'use strict';

const {Gio, GLib, Meta} = imports.gi;

