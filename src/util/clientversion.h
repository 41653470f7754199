// The texts by which the node names itself to users and peers: the client name,
// build and date, the dotted version and the peer sub-version string.
#ifndef ZELVO_UTIL_CLIENTVERSION_H
#define ZELVO_UTIL_CLIENTVERSION_H

#include "util/version.h"

#include <string>
#include <vector>

// "Zelvo": the client name in the sub-version string.
extern const std::string CLIENT_NAME;
// "v1.3.2.0": the build text shown to users and in HTTP headers.
extern const std::string CLIENT_BUILD;
// "09.10.2015": the build date text.
extern const std::string CLIENT_DATE;

// The dotted text of a version number major*1,000,000 + minor*10,000 +
// revision*100 + build: "1.3.2" when the build part is 0, else "1.3.2.1".
std::string FormatVersion(int nVersion);

// The peer sub-version: "/" name ":" FormatVersion(nClientVersion), then, when
// comments are given, "(" the comments joined by "; " ")", then "/". The node
// announces FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {}), "/Zelvo:1.3.2/".
std::string FormatSubVersion(const std::string& name, int nClientVersion,
                             const std::vector<std::string>& comments);

// The full version text: CLIENT_BUILD.
std::string FormatFullVersion();

#endif // ZELVO_UTIL_CLIENTVERSION_H
