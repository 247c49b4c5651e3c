/*
 * Hands over to the D-Bus loop when that was built in, else reports its absence and returns 1.
 */
#include "batch/serve.h"

#include <cstdio>

#ifdef LUMENO_HAVE_REMOTE
#include "remote/dbus_server.h"
#endif

int serveRemoteClients() {
#ifdef LUMENO_HAVE_REMOTE
    return runDbusServeLoop();
#else
    std::fprintf(stderr, "velmix-batch: --serve: built without the D-Bus service (Qt 6 DBus was not found)\n");
    return 1;
#endif
}
