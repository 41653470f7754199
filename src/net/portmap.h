// Port mapping through UPnP: the "upnp" thread asks the local router to
// forward the listening port, learns the node's external address from it and
// removes the mapping when it ends.
#ifndef ZELVO_NET_PORTMAP_H
#define ZELVO_NET_PORTMAP_H

// true: (re)starts the "upnp" thread, ending a running one first; false: ends
// the running one, if any, and waits for it. Ending it removes the router's
// mapping. Start-up calls it with "-upnp", the network's stop with false, the
// desktop options when the user switches UPnP. Any thread; calls are
// serialised by a lock of their own, held while an old thread is joined.
void MapPort(bool fUseUPnP);

// The body of "upnp": discovers a gateway (2 s), and unless a connected one
// is found logs "No valid UPnP IGDs found" and ends. With fDiscover it asks
// the gateway's external address and registers it as an own address
// (LOCAL_UPNP). Then it maps the listening port (TCP, the same port outside,
// no lease limit, described as "Zelvo " and the full version) every 20
// minutes, logging "UPnP Port Mapping successful." or the failure. An
// interruption during the sleep deletes the mapping, logs
// "UPNP_DeletePortMapping() returned : %d" and ends the thread.
void ThreadMapPort();

#endif // ZELVO_NET_PORTMAP_H
