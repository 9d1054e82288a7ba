#include "code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace win {

namespace {

std::mutex g_mutex;
std::string g_codePage;

// Set once this thread's converters are gone. exit() destroys the main thread's before the static
// destructors run, and those may still convert text (a temporary file removed by its native path).
thread_local bool t_convertersGone = false;

// The converters of this thread, opened once each: opening one loads and relocates the character set's
// module, which costs far more than most conversions, and glibc unloads a module that falls out of use.
class Converters {
public:
    ~Converters()
    {
        t_convertersGone = true;
        for (auto& [names, cd] : open_)
            iconv_close(cd);
    }
    // The converter, in its initial state, or (iconv_t)-1.
    iconv_t get(const char* from, const char* to)
    {
        auto [it, added] = open_.try_emplace({from, to}, reinterpret_cast<iconv_t>(-1));
        if (added)
            it->second = iconv_open(to, from);
        if (it->second != reinterpret_cast<iconv_t>(-1))
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

// A converter in its initial state for one conversion: this thread's cached one, or after the cache is
// gone one of its own, closed when done.
class Converter {
public:
    Converter(const char* from, const char* to)
    {
        if (!t_convertersGone) {
            thread_local Converters converters;
            cd_ = converters.get(from, to);
        } else {
            cd_ = iconv_open(to, from);
            own_ = true;
        }
    }
    ~Converter()
    {
        if (own_ && cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    bool own_ = false;
};

// One iconv pass; `unit` is the size of one source character, skipped (and replaced by `replacement`)
// where the conversion meets a character it cannot carry over.
template <typename Out>
Out Convert(const char* from, const char* to, const char* data, size_t size, size_t unit, const Out& replacement)
{
    Out result;
    const Converter converter(from, to);
    iconv_t cd = converter.get();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (size_t i = 0; i < size / unit; ++i)
            result += replacement;
        return result;
    }
    std::vector<char> buffer(256);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    while (inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        result.append(reinterpret_cast<const typename Out::value_type*>(buffer.data()),
                      (buffer.size() - outLeft) / sizeof(typename Out::value_type));
        if (rc != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ, or EINVAL for a sequence cut at the end: replace one source unit and go on.
        result += replacement;
        size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return result;
}

}  // namespace

void SetNarrowCodePage(const std::string& iconvName)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_codePage = iconvName;
}

std::string NarrowCodePage()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_codePage.empty()) {
        const char* env = std::getenv("SUITE_CODE_PAGE");
        g_codePage = env && *env ? env : "CP932";
    }
    return g_codePage;
}

std::string WideToNarrow(std::wstring_view text, const char* codePage)
{
    std::string target = codePage ? codePage : NarrowCodePage();
    return Convert<std::string>("WCHAR_T", target.c_str(), reinterpret_cast<const char*>(text.data()),
                                text.size() * sizeof(wchar_t), sizeof(wchar_t), std::string("?"));
}

std::wstring NarrowToWide(std::string_view text, const char* codePage)
{
    std::string source = codePage ? codePage : NarrowCodePage();
    return Convert<std::wstring>(source.c_str(), "WCHAR_T", text.data(), text.size(), 1, std::wstring(L"?"));
}

}  // namespace win
