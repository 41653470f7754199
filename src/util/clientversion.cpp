// Version texts; see clientversion.h.
#include "util/clientversion.h"

// Fixed texts plus formatters that build dotted versions from a number; CLIENT_BUILD is a separate
// literal, so changing a version number does not change it.
const std::string CLIENT_NAME("Zelvo");
const std::string CLIENT_BUILD("v1.3.2.0");
const std::string CLIENT_DATE("09.10.2015");

std::string FormatVersion(int nVersion)
{
    int a = nVersion / 1000000;
    int b = (nVersion / 10000) % 100;
    int c = (nVersion / 100) % 100;
    int d = nVersion % 100;
    std::string str = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
    if (d != 0) str += "." + std::to_string(d);
    return str;
}

std::string FormatSubVersion(const std::string& name, int nClientVersion,
                             const std::vector<std::string>& comments)
{
    std::string str = "/" + name + ":" + FormatVersion(nClientVersion);
    if (!comments.empty()) {
        str += "(";
        for (size_t i = 0; i < comments.size(); i++) {
            // Skipped for index 0, so separators fall only between comments, which are inserted
            // unescaped.
            if (i) str += "; ";
            str += comments[i];
        }
        str += ")";
    }
    str += "/";
    return str;
}

std::string FormatFullVersion()
{
    return CLIENT_BUILD;
}
