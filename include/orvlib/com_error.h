#pragma once
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

// Raised by the value classes when a text conversion fails or memory runs out; carries the
// platform result code (0x8007000E out of memory, 0x80070057 text too long, ...).
class ORVLIB_API _com_error {
public:
    explicit _com_error(HRESULT hr) noexcept : m_hr(hr) {}
    HRESULT Error() const noexcept { return m_hr; }

private:
    HRESULT m_hr;
};
