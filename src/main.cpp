#include "core/log.h"
#include "core/thread.h"
#include "platform/os/os.h"

int main() {
    g_locksEnabled = true;
    startLog();
    std::string userDir = os::userDataBase();
    if (!userDir.empty()) {
        userDir += "/Vorlanthe/";
        if (os::makeFolder(userDir) && os::makeFolder(userDir + "qx09/")) {
            userDir += "qx09/";
        } else {
            userDir.clear();
        }
    }
    finishLog(userDir);
    g_locksEnabled = false;
    return 0;
}
