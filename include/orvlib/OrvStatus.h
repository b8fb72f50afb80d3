/*
 * Carries an error flag alongside the OrvRecordA list of error records, so one object collects the
 * outcome of an operation and its callees. Because clear is overridden and OrvRecordA's
 * assignments empty the target through clear, copying or moving a status into another also resets
 * the target's flag as part of emptying it.
 */
#pragma once
// OrvStatus: an error flag and the ordered error records of an operation and its callees.
#include <orvlib/OrvRecordA.h>
#include <orvlib/export.h>
#include <orvlib/wintypes.h>

class ORVLIB_API OrvStatus : public OrvRecordA {
public:
    OrvStatus() = default;
    OrvStatus(OrvStatus const& other);
    OrvStatus(OrvStatus&& other) noexcept;
    OrvStatus& operator=(OrvStatus const& other);
    OrvStatus& operator=(OrvStatus&& other) noexcept;

    OrvStatus& operator+=(OrvStatus const& other);
    void addError(int code, OrvString const& key, OrvString const& value);
    void addError(OrvRecord const& record);
    bool appendText(OrvString const& key, OrvString const& value);

    bool isError(HRESULT hr);
    bool isWin32Error(DWORD err);
    OrvRecord getErrorMessage(HRESULT hr);

    bool isError() const { return m_error; }
    bool isOK() const { return !m_error; }
    void setError(bool error) { m_error = error; }
    void clear() override;
    OrvStatus& CoUn() { return *this; }

protected:
    OrvRecord getADSIError(HRESULT hr);
    OrvRecord getWin32Error(HRESULT err);

private:
    bool m_error = false;
};
