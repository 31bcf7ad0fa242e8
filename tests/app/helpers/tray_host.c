/* A minimal notification-area host for the window tests: it owns
   org.kde.StatusNotifierWatcher on the session bus, records the item that
   registers, and can click an item of that item's menu (com.canonical.dbusmenu),
   as a desktop's tray would.

   Usage: tray_host watch STATE-FILE      (runs until killed; prints "ready")
          tray_host click STATE-FILE LABEL (clicks the menu entry with that label) */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

static const char* stateFile;
static char registered[512];

static void OnMethod(GDBusConnection* bus, const gchar* sender, const gchar* path,
                     const gchar* interface, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    (void)path, (void)interface, (void)data;
    if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = NULL;
        g_variant_get(parameters, "(&s)", &service);
        /* The item names either its object path (on the sender) or a bus name. */
        const char* itemPath = service[0] == '/' ? service : "/StatusNotifierItem";
        const char* itemBus = service[0] == '/' ? sender : service;
        snprintf(registered, sizeof registered, "%s%s", itemBus, itemPath);
        FILE* file = fopen(stateFile, "w");
        if (file) {
            fprintf(file, "%s %s\n", itemBus, itemPath);
            fclose(file);
        }
        printf("registered %s %s\n", itemBus, itemPath);
        fflush(stdout);
        g_dbus_connection_emit_signal(bus, NULL, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", registered), NULL);
    }
    g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* OnProperty(GDBusConnection* bus, const gchar* sender, const gchar* path,
                            const gchar* interface, const gchar* name, GError** error,
                            gpointer data) {
    (void)bus, (void)sender, (void)path, (void)interface, (void)error, (void)data;
    if (strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    if (registered[0]) g_variant_builder_add(&items, "s", registered);
    return g_variant_builder_end(&items);
}

static const GDBusInterfaceVTable kVTable = {OnMethod, OnProperty, NULL, {0}};

static void OnBus(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)name;
    GDBusNodeInfo* node = (GDBusNodeInfo*)data;
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                      &kVTable, NULL, NULL, NULL);
}

static void OnName(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus, (void)name, (void)data;
    printf("ready\n");
    fflush(stdout);
}

static void OnNameLost(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus, (void)name, (void)data;
    fprintf(stderr, "tray_host: could not own the watcher name\n");
    exit(1);
}

static int Watch(void) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, NULL);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher",
                   G_BUS_NAME_OWNER_FLAGS_NONE, OnBus, OnName, OnNameLost, node, NULL);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}

/* Depth-first search of a dbusmenu layout (ia{sv}av) for the label. */
static gint32 FindLabel(GVariant* layout, const char* label) {
    gint32 id = 0;
    GVariant* properties = NULL;
    GVariant* children = NULL;
    g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
    const gchar* text = NULL;
    gint32 found = -1;
    if (g_variant_lookup(properties, "label", "&s", &text) && strcmp(text, label) == 0) found = id;
    GVariantIter iter;
    GVariant* child = NULL;
    g_variant_iter_init(&iter, children);
    while (found < 0 && g_variant_iter_next(&iter, "v", &child)) {
        found = FindLabel(child, label);
        g_variant_unref(child);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return found;
}

static int Click(const char* label) {
    char itemBus[256], itemPath[256];
    FILE* file = fopen(stateFile, "r");
    if (!file || fscanf(file, "%255s %255s", itemBus, itemPath) != 2) {
        fprintf(stderr, "tray_host: no item registered\n");
        return 1;
    }
    fclose(file);
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) return 1;
    GVariant* menu = g_dbus_connection_call_sync(
        bus, itemBus, itemPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, NULL, &error);
    if (!menu) {
        fprintf(stderr, "tray_host: no menu: %s\n", error->message);
        return 1;
    }
    GVariant* value = NULL;
    g_variant_get(menu, "(v)", &value);
    const gchar* menuPath = g_variant_get_string(value, NULL);
    GVariant* layout = g_dbus_connection_call_sync(
        bus, itemBus, menuPath, "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(NULL, 0)),
        G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 2000, NULL, &error);
    if (!layout) {
        fprintf(stderr, "tray_host: no layout: %s\n", error->message);
        return 1;
    }
    guint32 revision = 0;
    GVariant* root = NULL;
    g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
    const gint32 id = FindLabel(root, label);
    if (id < 0) {
        fprintf(stderr, "tray_host: no entry \"%s\"\n", label);
        return 1;
    }
    GVariant* done = g_dbus_connection_call_sync(
        bus, itemBus, menuPath, "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), (guint32)0), NULL,
        G_DBUS_CALL_FLAGS_NONE, 2000, NULL, &error);
    if (!done) {
        /* A program that ends because of the click ("Sair") may be gone before
           its menu server answers; the test then checks that it ended. */
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
            fprintf(stderr, "tray_host: the program ended without answering the click\n");
            return 0;
        }
        fprintf(stderr, "tray_host: click failed: %s\n", error->message);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "watch") == 0) {
        stateFile = argv[2];
        return Watch();
    }
    if (argc == 4 && strcmp(argv[1], "click") == 0) {
        stateFile = argv[2];
        return Click(argv[3]);
    }
    fprintf(stderr, "usage: %s watch STATE | click STATE LABEL\n", argv[0]);
    return 2;
}
