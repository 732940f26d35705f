# A small GTK 3 window for the desktop tests. Its Wayland app id is the program name, given as
# the only argument.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

GLib.set_prgname(sys.argv[1])
window = Gtk.Window(title=sys.argv[1])
window.set_default_size(240, 120)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
