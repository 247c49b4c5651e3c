#pragma once
// velmix-batch --serve: the D-Bus service until a client asks it to quit,
// or SIGTERM/SIGINT. 0 when it served; 1, with a line on stderr, when it
// could not start or this velmix-batch was built without it.

int serveRemoteClients();
