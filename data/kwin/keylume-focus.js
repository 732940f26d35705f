// Keylume: tells Keylume which window is in front, so that its profiles can follow the
// application in use. Keylume loads this script when it starts on KDE Plasma (Wayland) and
// unloads it when it ends. It only reports; it changes nothing.

var service = "org.keylume.Keylume1";
var path = "/org/keylume/Keylume1";
var iface = "org.keylume.Keylume1.Focus";

function text(value) {
    return typeof value === "string" ? value : "";
}

// resourceClass is a Wayland window's app id (an X window's WM_CLASS class); resourceName is the
// name of the program's file (an X window's WM_CLASS instance).
function report(window) {
    if (!window) {
        callDBus(service, path, iface, "WindowActivated", "", "", "");
        return;
    }
    callDBus(service, path, iface, "WindowActivated", text(window.resourceClass), "",
             text(window.resourceName));
}

// Plasma 6 names them windowActivated and activeWindow, Plasma 5 clientActivated and
// activeClient.
if (workspace.windowActivated) {
    workspace.windowActivated.connect(report);
    report(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(report);
    report(workspace.activeClient);
}
