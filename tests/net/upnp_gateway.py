#!/usr/bin/env python3
"""A scripted UPnP Internet gateway for the port-mapping tests, written from
the UPnP device architecture and the IGD WANIPConnection service: SSDP answers
to M-SEARCH on 239.255.255.250:1900, the device description over HTTP, and
SOAP control for GetStatusInfo, GetExternalIPAddress, AddPortMapping,
DeletePortMapping and GetGenericPortMappingEntry (faults for anything else).
It routes nothing: the external address is only a value it reports.

  upnp_gateway.py ADDR EXTERNAL OUT

ADDR is the gateway's own address (SSDP membership and HTTP server), EXTERNAL
the address it reports as its external one. Every request becomes one line
of OUT: "search ST", "get PATH", "ACTION NAME=VALUE ..." (arguments in the
order sent); "ready" once both servers listen.
"""
import html
import re
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SSDP_GROUP = "239.255.255.250"
SSDP_PORT = 1900
WANIP = "urn:schemas-upnp-org:service:WANIPConnection:1"
WANCIF = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1"
IGD = "urn:schemas-upnp-org:device:InternetGatewayDevice:1"
UUID = "uuid:5a1e7000-0000-4000-8000-0000000000a1"

addr, external, out_path = sys.argv[1], sys.argv[2], sys.argv[3]
out_lock = threading.Lock()
mappings = []  # dicts of the AddPortMapping arguments, in order of addition
mappings_lock = threading.Lock()


def note(line):
    with out_lock, open(out_path, "a") as out:
        out.write(line + "\n")


def description(port):
    def service(kind, name):
        return ("<service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:%s</serviceId>"
                "<controlURL>/ctl/%s</controlURL><eventSubURL>/evt/%s</eventSubURL>"
                "<SCPDURL>/%s.xml</SCPDURL></service>" % (kind, name, name, name, name))

    return ('<?xml version="1.0"?>\n<root xmlns="urn:schemas-upnp-org:device-1-0">'
            "<specVersion><major>1</major><minor>0</minor></specVersion>"
            "<URLBase>http://%s:%d</URLBase>"
            "<device><deviceType>%s</deviceType><friendlyName>test gateway</friendlyName><UDN>%s</UDN>"
            "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
            "<UDN>%s-wan</UDN><serviceList>%s</serviceList>"
            "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
            "<UDN>%s-conn</UDN><serviceList>%s</serviceList></device></deviceList>"
            "</device></deviceList></device></root>\n"
            % (addr, port, IGD, UUID, UUID, service(WANCIF, "CommonIfc"), UUID, service(WANIP, "IPConn")))


def envelope(body):
    return ('<?xml version="1.0"?>\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>%s</s:Body></s:Envelope>\n'
            % body)


def response(service, action, values):
    inner = "".join("<%s>%s</%s>" % (k, html.escape(v), k) for k, v in values)
    return 200, envelope('<u:%sResponse xmlns:u="%s">%s</u:%sResponse>' % (action, service, inner, action))


def fault(code, text):
    return 500, envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                         '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>%d</errorCode>'
                         "<errorDescription>%s</errorDescription></UPnPError></detail></s:Fault>" % (code, text))


ENTRY_FIELDS = ["NewRemoteHost", "NewExternalPort", "NewProtocol", "NewInternalPort", "NewInternalClient",
                "NewEnabled", "NewPortMappingDescription", "NewLeaseDuration"]


def control(service, action, args):
    given = dict(args)
    if service == WANIP and action == "GetStatusInfo":
        return response(service, action, [("NewConnectionStatus", "Connected"),
                                          ("NewLastConnectionError", "ERROR_NONE"), ("NewUptime", "100")])
    if service == WANIP and action == "GetExternalIPAddress":
        return response(service, action, [("NewExternalIPAddress", external)])
    if service == WANIP and action == "AddPortMapping":
        with mappings_lock:
            key = (given.get("NewExternalPort"), given.get("NewProtocol"))
            mappings[:] = [m for m in mappings if (m.get("NewExternalPort"), m.get("NewProtocol")) != key]
            mappings.append(given)
        return response(service, action, [])
    if service == WANIP and action == "DeletePortMapping":
        with mappings_lock:
            key = (given.get("NewExternalPort"), given.get("NewProtocol"))
            kept = [m for m in mappings if (m.get("NewExternalPort"), m.get("NewProtocol")) != key]
            if len(kept) == len(mappings):
                return fault(714, "NoSuchEntryInArray")
            mappings[:] = kept
        return response(service, action, [])
    if service == WANIP and action == "GetGenericPortMappingEntry":
        with mappings_lock:
            try:
                entry = mappings[int(given.get("NewPortMappingIndex", ""))]
            except (ValueError, IndexError):
                return fault(713, "SpecifiedArrayIndexInvalid")
        return response(service, action, [(k, entry.get(k, "")) for k in ENTRY_FIELDS])
    return fault(401, "Invalid Action")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, kind):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        note("get " + self.path)
        if self.path == "/rootDesc.xml":
            self.reply(200, description(self.server.server_address[1]), 'text/xml; charset="utf-8"')
        else:
            self.reply(404, "", "text/plain")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
        soap_action = self.headers.get("SOAPAction", "").strip('"')
        service, _, action = soap_action.partition("#")
        args = [(name, html.unescape(value))
                for name, value in re.findall(r"<(New\w+)>([^<]*)</\1>", body)]
        args += [(name, "") for name in re.findall(r"<(New\w+)\s*/>", body)]
        note(" ".join([action] + ["%s=%s" % (k, v) for k, v in args]))
        status, text = control(service, action, args)
        self.reply(status, text, 'text/xml; charset="utf-8"')


def ssdp_socket():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", SSDP_PORT))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    socket.inet_aton(SSDP_GROUP) + socket.inet_aton(addr))
    return sock


def answer_searches(sock, http_port):
    while True:
        data, sender = sock.recvfrom(4096)
        lines = data.decode("latin-1").split("\r\n")
        if not lines[0].startswith("M-SEARCH"):
            continue
        st = ""
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().upper() == "ST":
                st = value.strip()
        note("search " + st)
        if st not in (IGD, WANIP, "upnp:rootdevice", "ssdp:all"):
            continue
        reply = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nEXT:\r\n"
                 "LOCATION: http://%s:%d/rootDesc.xml\r\nSERVER: test/1.0 UPnP/1.0 gateway/1.0\r\n"
                 "ST: %s\r\nUSN: %s::%s\r\n\r\n" % (addr, http_port, st, UUID, st))
        sock.sendto(reply.encode(), sender)


def main():
    server = ThreadingHTTPServer((addr, 0), Handler)
    port = server.server_address[1]
    ssdp = ssdp_socket()
    threading.Thread(target=answer_searches, args=(ssdp, port), daemon=True).start()
    note("ready")
    server.serve_forever()


if __name__ == "__main__":
    main()
