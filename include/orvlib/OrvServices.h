#pragma once
// The services of this machine as the service control manager lists them, for tools. Results
// are Win32 codes (0 on success; 1060 no such service); message() gives their text.
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

#include <string>
#include <vector>

struct OrvServiceInfo {
    std::string name;
    std::string displayName;
    std::string binaryPath;
    std::string account; // "LocalSystem" when none
    DWORD serviceType = 0;
    DWORD startType = 0; // 2 automatic, 3 on demand, 4 disabled
    DWORD state = 0;     // 1 stopped, 2 start pending, 3 stop pending, 4 running
    DWORD processId = 0; // 0 when not running
    std::vector<std::string> dependencies;
};

class ORVLIB_API OrvServices {
public:
    static DWORD list(std::vector<OrvServiceInfo>& out);
    static DWORD show(std::string const& name, OrvServiceInfo& out);
    static std::string message(DWORD code);
};
