// Built into the user-interface library (it needs GTK), not into velnora_core.
#include "platform/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/desktop_session.h"
#include "platform/linux/dynamic_library.h"
#include "platform/private_files.h"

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

// The toolkit is loaded when the icon is first shown, not linked: GTK and the
// dozens of libraries behind it took most of the start-up time of every run,
// the command-line ones too. The library's soname, from its Debian package.
constexpr char kIndicatorLibrary[] = "libayatana-appindicator3.so.1";

#define VELNORA_TOOLKIT_FUNCTIONS(X)                                                           \
    X(gtk_disable_setlocale) X(gtk_init_check) X(gtk_menu_new) X(gtk_menu_item_new_with_label) \
    X(gtk_menu_shell_append) X(gtk_widget_show_all) X(gtk_widget_destroy) X(gtk_events_pending) \
    X(gtk_main_iteration_do) X(g_signal_connect_data) X(g_object_ref_sink) X(g_object_unref)    \
    X(app_indicator_new) X(app_indicator_set_title) X(app_indicator_set_menu)                   \
    X(app_indicator_set_secondary_activate_target) X(app_indicator_set_status) X(g_bus_get_sync) \
    X(g_dbus_connection_flush_sync) X(g_dbus_connection_call_sync) X(g_variant_new)             \
    X(g_variant_type_checked_) X(g_variant_get) X(g_variant_unref) X(g_clear_error)

// The functions used here, each under its own name.
struct Toolkit {
#define VELNORA_TOOLKIT_MEMBER(name) decltype(&::name) name = nullptr;
    VELNORA_TOOLKIT_FUNCTIONS(VELNORA_TOOLKIT_MEMBER)
#undef VELNORA_TOOLKIT_MEMBER
};

// Null when the library or one of its functions is missing: no icon then.
const Toolkit* LoadToolkit() {
    static const std::optional<Toolkit> toolkit = linux_impl::LoadLibraryFunctions<Toolkit>(
        kIndicatorLibrary, [](Toolkit& loaded, const auto& load) {
#define VELNORA_TOOLKIT_LOAD(name) load(loaded.name, #name);
            VELNORA_TOOLKIT_FUNCTIONS(VELNORA_TOOLKIT_LOAD)
#undef VELNORA_TOOLKIT_LOAD
        });
    return toolkit ? &*toolkit : nullptr;
}

// Writes the icon where the tray host can read it; the themed fallback
// otherwise, also when the folder under /tmp is not safely ours.
std::string IconFile() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && *runtime
                                ? std::string(runtime) + "/velnora-connect"
                                : "/tmp/velnora-connect-" + std::to_string(geteuid());
    const std::string path = dir + "/velnora-connect.svg";
    std::string error;
    return MakePrivateDir(dir) && WritePrivateFile(path, kIconSvg, error) ? path : kFallbackIconName;
}

}  // namespace

struct Tray::Impl {
    const Toolkit* gtk = nullptr;  // set once the icon is shown
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    Events events;

    static void OnOpen(GtkMenuItem*, gpointer self) { static_cast<Impl*>(self)->events.open = true; }
    static void OnQuit(GtkMenuItem*, gpointer self) { static_cast<Impl*>(self)->events.quit = true; }

    GtkWidget* AddItem(const char* label, void (*onActivate)(GtkMenuItem*, gpointer)) {
        GtkWidget* item = gtk->gtk_menu_item_new_with_label(label);
        gtk->g_signal_connect_data(item, "activate", reinterpret_cast<GCallback>(onActivate), this, nullptr,
                                   GConnectFlags{});
        gtk->gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu), item);
        return item;
    }
};

Tray::Tray() : impl_(std::make_unique<Impl>()) {}

Tray::~Tray() { Remove(); }

bool Tray::Create(const std::string& title) {
    if (impl_->indicator) return true;
    if (!SessionBusKnown()) return false;
    const Toolkit* gtk = LoadToolkit();
    if (!gtk) return false;
    // Numbers are printed with the C locale's decimal point ("%.1f ms"); GTK
    // would otherwise switch the whole process to the user's locale.
    gtk->gtk_disable_setlocale();
    setenv("NO_AT_BRIDGE", "1", 0);  // no accessibility bus for a two-item menu
    if (!gtk->gtk_init_check(nullptr, nullptr)) return false;
    impl_->gtk = gtk;

    impl_->menu = gtk->gtk_menu_new();
    GtkWidget* open = impl_->AddItem("Abrir Velnora Connect", Impl::OnOpen);
    impl_->AddItem("Sair", Impl::OnQuit);
    gtk->gtk_widget_show_all(impl_->menu);
    (gtk->g_object_ref_sink)(impl_->menu);  // parenthesised: GLib also defines a macro of that name

    const std::string icon = IconFile();
    impl_->indicator = gtk->app_indicator_new("velnora-connect", icon.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    gtk->app_indicator_set_title(impl_->indicator, title.c_str());
    gtk->app_indicator_set_menu(impl_->indicator, reinterpret_cast<GtkMenu*>(impl_->menu));
    gtk->app_indicator_set_secondary_activate_target(impl_->indicator, open);
    gtk->app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    Pump();
    return true;
}

void Tray::Remove() {
    if (!impl_ || !impl_->indicator) return;
    const Toolkit* gtk = impl_->gtk;
    // Finish the menu's pending work first: the answer to the click on "Sair"
    // that brought us here is sent from an idle callback of the menu server.
    Pump();
    gtk->app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    gtk->g_object_unref(impl_->indicator);
    impl_->indicator = nullptr;
    gtk->gtk_widget_destroy(impl_->menu);
    gtk->g_object_unref(impl_->menu);
    impl_->menu = nullptr;
    while (gtk->gtk_events_pending()) gtk->gtk_main_iteration_do(FALSE);
    // Send what is still queued (the answer to the menu click that asked us
    // to quit, the icon's withdrawal) before the process ends.
    if (GDBusConnection* bus = gtk->g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        gtk->g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        gtk->g_object_unref(bus);
    }
}

bool Tray::Created() const { return impl_ && impl_->indicator; }

void Tray::Pump() {
    if (!Created()) return;
    const Toolkit* gtk = impl_->gtk;
    for (int i = 0; i < 100 && gtk->gtk_events_pending(); ++i) gtk->gtk_main_iteration_do(FALSE);
}

Tray::Events Tray::TakeEvents() {
    Events events = impl_->events;
    impl_->events = {};
    return events;
}

bool Tray::HostAvailable() {
    if (!Created()) return false;
    const Toolkit* gtk = impl_->gtk;
    GError* error = nullptr;
    GDBusConnection* bus = gtk->g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        gtk->g_clear_error(&error);
        return false;
    }
    GVariant* reply = gtk->g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        gtk->g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), gtk->g_variant_type_checked_("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
    gtk->g_object_unref(bus);
    if (!reply) {
        gtk->g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    gtk->g_variant_get(reply, "(b)", &owned);
    gtk->g_variant_unref(reply);
    return owned;
}

}  // namespace velnora::platform
