#pragma once
#include <string>
#include <vector>

// A fresh private folder under $TMPDIR (or /tmp) for one test; removed with everything in it,
// without following symbolic links, when the object goes.
class KxTestTempDir {
public:
    KxTestTempDir();
    ~KxTestTempDir();
    KxTestTempDir(const KxTestTempDir&) = delete;
    KxTestTempDir& operator=(const KxTestTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The names of the entries in a folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> KxTestListFolder(const std::string& folder);
