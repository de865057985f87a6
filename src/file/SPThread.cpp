#include "file/SPThread.h"

#include <system_error>

namespace Quolex {
namespace StreamParser {

bool CSPThread::Start() {
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        m_started = false;
        m_running = false;
        return false;
    }
    m_started = true;
    m_running = true;
    return true;
}

void CSPThread::Join() {
    if (!m_started) return;
    m_running = false;
    if (m_thread.joinable()) {
        // Waiting for itself would never end: a thread that ends its own owner lets go of
        // itself instead.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            try {
                m_thread.join();
            } catch (const std::system_error&) {
                return;  // the thread stays recorded
            }
        }
    }
    m_started = false;
}

}  // namespace StreamParser
}  // namespace Quolex
