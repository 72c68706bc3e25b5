// "httpget" and "httppost": a request that runs while the game keeps drawing. The module owns the pending
// request; the engine reaches it through IHttpRequest from the frame step.
#include "core/char_code.h"
#include "core/charset.h"
#include "core/text_encoding.h"
#include "core/tolvane_pack_file.h"
#include "net/net_tags.h"
#include "net/tolvane_http.h"
#include "script/secret_parameters.h"
#include "script/tag_context.h"
#include "script/tolvane_variables.h"

#include <cstring>

namespace tolvane {
namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// A header's value is secret when its header carries credentials ("header_keyN" names the header of
// "header_valueN"), a form field's when its name says so ("keyN" names the field of "valueN").
bool isCredentialValue(const CScriptBlock& block, const std::string& key) {
    if (startsWith(key, "header_value"))
        return isCredentialName(block.getParameter("header_key" + key.substr(strlen("header_value"))));
    if (startsWith(key, "value"))
        return isCredentialName(block.getParameter("key" + key.substr(strlen("value"))));
    return false;
}

class CHttpTags : public IHttpRequest, private IHttpRequestHost {
public:
    explicit CHttpTags(std::shared_ptr<CPackContext> packs) : packs(std::move(packs)), http(*this) {}

    bool tagHttpget(ITagContext& tagContext, CScriptBlock& block, bool) {
        if (tagContext.isDebugSkipping()) return false;
        context = &tagContext;
        tagContext.setRunState(ITagContext::STATUS_HTTP);
        tagContext.getVariables().setInt("s.http.cancel", 0);
        http.startHttpRequest(block);
        return false;
    }

    bool pollHttpRequest() override { return http.pollHttpRequest(); }
    void cancel() override { http.cancel(); }
    // Every boot drops a request still pending: nothing of the old run may answer into the new one.
    void reset() { http.cancel(); }

private:
    int32_t getIntVariable(const std::string& name) override { return context->getVariables().getInt(name); }
    void setIntVariable(const std::string& name, int32_t value) override {
        context->getVariables().setInt(name, value);
    }
    void setTextVariable(const std::string& name, std::string value) override {
        context->getVariables().setString(name, std::move(value));
    }
    void logBlockText(int level, const CScriptBlock& block, const std::string& text) override {
        context->logBlockText(level, block, text);
    }
    std::string toScriptText(const std::string& utf8) override {
        return CharCodeKind == kCharCodeUtf8
                   ? utf8
                   : convertCharset(utf8, Charset::Utf8, charsetOfCharCode(CharCodeKind));
    }
    int getScriptCharCode() override { return CharCodeKind; }
    void runEventRecord(const CScriptBlock& block) override { context->runEventHandler(block); }
    bool readGameFile(const std::string& path, std::shared_ptr<CMemory>& contents) override {
        CTolvanePackFile file(packs);
        if (file.open(path)) return false;
        int64_t size = file.getSize();
        if (size < 0 || size > CTolvaneHttp::kMaxFormFileBytes) return false;
        contents = std::make_shared<CMemory>((uint32_t)size);
        bool complete = file.read(contents->getData(), (size_t)size) == (size_t)size;
        file.close();
        return complete;
    }

    std::shared_ptr<CPackContext> packs;
    ITagContext* context = nullptr; // the engine that started the pending request
    CTolvaneHttp http;
};

} // namespace

SHttpTagModule makeHttpTagModule(std::shared_ptr<CPackContext> packs) {
    auto module = std::make_shared<CHttpTags>(std::move(packs));
    SHttpTagModule result;
    result.request = module;
    result.registration = [module](CTagRegistry& registry) {
        using T = CHttpTags;
        static const STagSecrets kSecrets{{}, {"url"}, isCredentialValue};
        static const CTagRegistry::SMemberEntry<T> kTable[] = {
            {"httpget",
             "url filename header_keyN header_valueN varname_code "
             "varname_data " TOLVANE_EVENT_RECORD_PARAMETERS,
             &T::tagHttpget,
             ETagRecord::kNone,
             {},
             kSecrets,
             ELayerMaking::kUsesLayer,
             ERestoredBlock::kRefused},
            {"httppost",
             "url filename header_keyN header_valueN keyN valueN fileN varname_code varname_data file label "
             "call handler",
             &T::tagHttpget,
             ETagRecord::kNone,
             {},
             kSecrets,
             ELayerMaking::kUsesLayer,
             ERestoredBlock::kRefused},
        };
        registry.addTable(module, kTable);
        registry.addBootReset([module] { module->reset(); });
    };
    return result;
}

} // namespace tolvane
