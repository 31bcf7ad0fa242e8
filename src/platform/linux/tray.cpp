// Built into the user-interface library (it needs GTK), not into velnora_core.
#include "platform/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace velnora::platform {
namespace {

// The program's icon: a blue rounded square with white signal bars.
constexpr char kIconSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<rect x="2" y="2" width="60" height="60" rx="12" fill="#1f6fb2"/>)"
    R"(<rect x="12" y="38" width="8" height="14" rx="2" fill="#fff"/>)"
    R"(<rect x="24" y="28" width="8" height="24" rx="2" fill="#fff"/>)"
    R"(<rect x="36" y="18" width="8" height="34" rx="2" fill="#fff"/>)"
    R"(<circle cx="51" cy="16" r="5" fill="#5fd35f"/></svg>)";

constexpr char kFallbackIconName[] = "network-transmit-receive";

// A session bus is known when its address is set or the per-user bus socket
// exists; without one GIO would start a private bus daemon of its own.
bool SessionBusKnown() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
    }
    return false;
}

// Writes the icon where the tray host can read it; the themed fallback otherwise.
std::string IconFile() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && *runtime
                                ? std::string(runtime) + "/velnora-connect"
                                : "/tmp/velnora-connect-" + std::to_string(geteuid());
    mkdir(dir.c_str(), 0700);
    const std::string path = dir + "/velnora-connect.svg";
    std::ofstream file(path, std::ios::trunc);
    file << kIconSvg;
    file.close();
    return file ? path : kFallbackIconName;
}

}  // namespace

struct Tray::Impl {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    Events events;

    static void OnOpen(GtkMenuItem*, gpointer self) { static_cast<Impl*>(self)->events.open = true; }
    static void OnQuit(GtkMenuItem*, gpointer self) { static_cast<Impl*>(self)->events.quit = true; }
};

Tray::Tray() : impl_(std::make_unique<Impl>()) {}

Tray::~Tray() { Remove(); }

bool Tray::Create(const std::string& title) {
    if (impl_->indicator) return true;
    if (!SessionBusKnown()) return false;
    // Numbers are printed with the C locale's decimal point ("%.1f ms"); GTK
    // would otherwise switch the whole process to the user's locale.
    gtk_disable_setlocale();
    setenv("NO_AT_BRIDGE", "1", 0);  // no accessibility bus for a two-item menu
    if (!gtk_init_check(nullptr, nullptr)) return false;

    impl_->menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("Abrir Velnora Connect");
    GtkWidget* quit = gtk_menu_item_new_with_label("Sair");
    g_signal_connect(open, "activate", G_CALLBACK(Impl::OnOpen), impl_.get());
    g_signal_connect(quit, "activate", G_CALLBACK(Impl::OnQuit), impl_.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), quit);
    gtk_widget_show_all(impl_->menu);
    g_object_ref_sink(impl_->menu);

    const std::string icon = IconFile();
    impl_->indicator = app_indicator_new("velnora-connect", icon.c_str(),
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(impl_->indicator, title.c_str());
    app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
    app_indicator_set_secondary_activate_target(impl_->indicator, open);
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    Pump();
    return true;
}

void Tray::Remove() {
    if (!impl_ || !impl_->indicator) return;
    // Finish the menu's pending work first: the answer to the click on "Sair"
    // that brought us here is sent from an idle callback of the menu server.
    Pump();
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(impl_->indicator);
    impl_->indicator = nullptr;
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
    impl_->menu = nullptr;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // Send what is still queued (the answer to the menu click that asked us
    // to quit, the icon's withdrawal) before the process ends.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
}

bool Tray::Created() const { return impl_ && impl_->indicator; }

void Tray::Pump() {
    if (!Created()) return;
    for (int i = 0; i < 100 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

Tray::Events Tray::TakeEvents() {
    Events events = impl_->events;
    impl_->events = {};
    return events;
}

bool Tray::HostAvailable() {
    if (!Created()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace velnora::platform
