// The proxy settings of a Linux desktop: the environment, then GNOME's
// settings (GSettings "org.gnome.system.proxy"). GIO is loaded when first
// needed, not linked, so that the command line starts without it.
#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/desktop_session.h"
#include "platform/linux/dynamic_library.h"
#include "platform/proxy.h"

namespace velnora::platform {
namespace {

constexpr char kGioLibrary[] = "libgio-2.0.so.0";

std::string Environment(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        if (!name) continue;
        if (const char* value = std::getenv(name); value && *value) return value;
    }
    return {};
}

// curl reads only the lower-case http_proxy (the upper-case one can be set
// by a web server for CGI programs), so that one has no upper-case twin here.
std::vector<ProxyEntry> EnvironmentEntries() {
    const struct {
        const char* protocol;
        const char* lower;
        const char* upper;
    } variables[] = {
        {"http", "http_proxy", nullptr},
        {"https", "https_proxy", "HTTPS_PROXY"},
        {"all", "all_proxy", "ALL_PROXY"},
    };
    std::vector<ProxyEntry> entries;
    for (const auto& variable : variables) {
        const std::string value = Environment(variable.lower, variable.upper);
        if (!value.empty()) entries.push_back({variable.protocol, WithoutCredentials(value)});
    }
    return entries;
}

struct Gio {
    decltype(&::g_settings_schema_source_get_default) schemaSourceDefault = nullptr;
    decltype(&::g_settings_schema_source_lookup) schemaLookup = nullptr;
    decltype(&::g_settings_schema_unref) schemaUnref = nullptr;
    decltype(&::g_settings_new_full) settingsNew = nullptr;
    decltype(&::g_settings_get_string) getString = nullptr;
    decltype(&::g_settings_get_int) getInt = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;
    decltype(&::g_free) free = nullptr;
};

const Gio* LoadGio() {
    static const std::optional<Gio> gio =
        linux_impl::LoadLibraryFunctions<Gio>(kGioLibrary, [](Gio& loaded, const auto& load) {
            load(loaded.schemaSourceDefault, "g_settings_schema_source_get_default");
            load(loaded.schemaLookup, "g_settings_schema_source_lookup");
            load(loaded.schemaUnref, "g_settings_schema_unref");
            load(loaded.settingsNew, "g_settings_new_full");
            load(loaded.getString, "g_settings_get_string");
            load(loaded.getInt, "g_settings_get_int");
            load(loaded.objectUnref, "g_object_unref");
            load(loaded.free, "g_free");
        });
    return gio ? &*gio : nullptr;
}

// One schema's settings, or null when the schema is not installed (GIO
// would abort the program on an unknown schema, so it is looked up first).
class Settings {
public:
    Settings(const Gio& gio, const char* schemaId) : gio_(gio) {
        GSettingsSchemaSource* source = gio.schemaSourceDefault();
        GSettingsSchema* schema = source ? gio.schemaLookup(source, schemaId, TRUE) : nullptr;
        if (!schema) return;
        settings_ = gio.settingsNew(schema, nullptr, nullptr);
        gio.schemaUnref(schema);
    }
    ~Settings() {
        if (settings_) gio_.objectUnref(settings_);
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    [[nodiscard]] bool ok() const { return settings_ != nullptr; }
    [[nodiscard]] std::string Text(const char* key) const {
        gchar* value = gio_.getString(settings_, key);
        std::string text = value ? value : "";
        gio_.free(value);
        return text;
    }
    [[nodiscard]] int Number(const char* key) const { return gio_.getInt(settings_, key); }

private:
    const Gio& gio_;
    GSettings* settings_ = nullptr;
};

// GNOME's "manual" mode is the desktop's proxy switch; "auto" (a PAC file)
// is not a proxy server, as on Windows.
std::optional<ProxySetting> GnomeProxy() {
    if (!SessionBusKnown()) return std::nullopt;
    const Gio* gio = LoadGio();
    if (!gio) return std::nullopt;
    const Settings proxy(*gio, "org.gnome.system.proxy");
    if (!proxy.ok() || proxy.Text("mode") != "manual") return std::nullopt;
    std::vector<ProxyEntry> entries;
    for (const char* protocol : {"http", "https", "ftp", "socks"}) {
        const Settings server(*gio, (std::string("org.gnome.system.proxy.") + protocol).c_str());
        if (!server.ok()) continue;
        const std::string host = server.Text("host");
        if (host.empty()) continue;
        const int port = server.Number("port");
        const std::string named = WithoutCredentials(host);
        entries.push_back({protocol, port > 0 ? named + ":" + std::to_string(port) : named});
    }
    return ProxySetting{true, ProxyServerText(entries)};
}

}  // namespace

ProxySetting ReadSystemProxy() {
    if (const std::vector<ProxyEntry> entries = EnvironmentEntries(); !entries.empty())
        return {true, ProxyServerText(entries)};
    return GnomeProxy().value_or(ProxySetting{});
}

}  // namespace velnora::platform
