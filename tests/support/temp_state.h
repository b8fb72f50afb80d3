/*
 * Creates a uniquely named directory with mkdtemp, then points ORVLIB_HOME at its state
 * subdirectory and TMPDIR at its tmp subdirectory. Only tmp is created here; state is left for the
 * code under test to make. On destruction both variables go back to what they were, or are unset
 * if they were unset, and then the whole tree is removed.
 */
#pragma once
// A private temporary directory for one test: ORVLIB_HOME and TMPDIR point into it while the
// object lives, so nothing a test does lands outside it. Removed with its contents afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

class TempState {
public:
    TempState() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvlib-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the buffer itself; on failure m_root stays empty, and
        // the destructor then removes nothing.
        char* made = mkdtemp(pattern.data());
        m_root = made ? made : "";
        std::filesystem::create_directory(m_root / "tmp");
        // Saved before the setenv calls below, so the destructor restores the values the test
        // started with.
        Save("ORVLIB_HOME", m_oldHome, m_hadHome);
        Save("TMPDIR", m_oldTmp, m_hadTmp);
        setenv("ORVLIB_HOME", (m_root / "state").c_str(), 1);
        setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    }
    ~TempState() {
        Restore("ORVLIB_HOME", m_oldHome, m_hadHome);
        Restore("TMPDIR", m_oldTmp, m_hadTmp);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
    }
    TempState(TempState const&) = delete;
    TempState& operator=(TempState const&) = delete;

    std::filesystem::path const& Root() const { return m_root; }
    std::filesystem::path State() const { return m_root / "state"; }
    std::filesystem::path Tmp() const { return m_root / "tmp"; }

private:
    static void Save(char const* name, std::string& old, bool& had) {
        char const* v = std::getenv(name);
        had = v != nullptr;
        if (had) old = v;
    }
    static void Restore(char const* name, std::string const& old, bool had) {
        if (had)
            setenv(name, old.c_str(), 1);
        else
            unsetenv(name);
    }

    std::filesystem::path m_root;
    std::string m_oldHome, m_oldTmp;
    bool m_hadHome = false, m_hadTmp = false;
};
