#include "page_documents.hpp"

#include <algorithm>
#include <cstdio>

namespace fw::detail {
namespace {

using nlohmann::json;

std::string json_text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::uint64_t raw(DocumentId id) {
    return static_cast<std::uint64_t>(id);
}

// Whether JSON writes the string as it is between quotes: ASCII from the space on, without quotation marks
// and backslashes. It looks at every byte without stopping early, so that the loop runs over whole vectors.
bool needs_no_escaping(std::string_view text) {
    unsigned char outside = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        outside |=
            static_cast<unsigned char>((byte < 0x20) | (byte >= 0x80) | (byte == '"') | (byte == '\\'));
    }
    return outside == 0;
}

}  // namespace

std::string payload_text(const json& payload) {
    // Streams of events carry long strings such as Base64, which need no escaping: those are copied between
    // quotes, with the same result as the serialiser's and a small part of its work.
    if (payload.is_string()) {
        const std::string& text = payload.get_ref<const std::string&>();
        if (needs_no_escaping(text)) {
            std::string quoted;
            quoted.reserve(text.size() + 2);
            quoted += '"';
            quoted += text;
            quoted += '"';
            return quoted;
        }
    }
    return json_text(payload);
}

PageDocuments::~PageDocuments() {
    end_everything();
}

PageDocuments::Found PageDocuments::find_or_add(std::string_view webview, std::string_view token) {
    if (ended_.contains(token)) {
        return Found{DocumentId::none, true};
    }
    if (auto known = by_token_.find(token); known != by_token_.end()) {
        const Document& document = documents_.at(known->second);
        // A token is drawn per document; one that shows up in another web view names no document of ours.
        return Found{document.webview == webview ? DocumentId{known->second} : DocumentId::none, false};
    }
    const std::uint64_t id = next_id_++;
    Document& document = documents_[id];
    document.webview = std::string(webview);
    document.token = std::string(token);
    by_token_.emplace(document.token, id);
    return Found{DocumentId{id}, false};
}

PageDocuments::Document* PageDocuments::find(DocumentId id) {
    auto it = documents_.find(raw(id));
    return it == documents_.end() ? nullptr : &it->second;
}

void PageDocuments::wait(DocumentId id, std::unique_ptr<ReplySink> reply) {
    Document* document = find(id);
    if (document == nullptr) {
        reply->drop();
        return;
    }
    if (document->waiting) {
        document->waiting->drop();
    }
    document->waiting = std::move(reply);
    flush(*document);
}

Result<std::uint32_t> PageDocuments::listen(DocumentId id, std::string event, std::uint32_t handler) {
    Document* document = find(id);
    if (document == nullptr) {
        return Error{"event listeners are only available to local content"};
    }
    const std::uint32_t event_id = next_event_id_++;
    document->listeners.push_back(Listener{std::move(event), event_id, handler});
    return event_id;
}

void PageDocuments::unlisten(DocumentId id, std::string_view event, std::uint32_t event_id) {
    if (Document* document = find(id)) {
        std::erase_if(document->listeners, [&](const Listener& listener) {
            return listener.event_id == event_id && listener.event == event;
        });
    }
}

void PageDocuments::emit(std::string_view target, std::string_view event, std::string_view payload_text) {
    for (auto& [id, document] : documents_) {
        if (!target.empty() && document.webview != target) {
            continue;
        }
        json listeners = json::array();
        for (const Listener& listener : document.listeners) {
            if (listener.event == event) {
                listeners.push_back({listener.event_id, listener.handler});
            }
        }
        if (listeners.empty()) {
            continue;
        }
        std::string message =
            R"({"event":)" + json_text(event) + R"(,"listeners":)" + json_text(listeners) + R"(,"payload":)";
        message += payload_text;
        message += '}';
        enqueue(document, std::move(message));
    }
}

void PageDocuments::call_back(DocumentId id, std::uint32_t callback, std::string_view payload_text) {
    if (Document* document = find(id)) {
        std::string message = R"({"callback":)" + std::to_string(callback) + R"(,"payload":)";
        message += payload_text;
        message += '}';
        enqueue(*document, std::move(message));
    }
}

void PageDocuments::enqueue(Document& document, std::string message) {
    if (document.queued_bytes + message.size() > kMaxQueuedBytes) {
        if (!document.overflowing) {
            document.overflowing = true;
            const std::string line = "events for a page were dropped: it has not taken the last " +
                                     std::to_string(kMaxQueuedBytes / (1024 * 1024)) + " MiB of them\n";
            std::fputs(line.c_str(), stderr);
        }
        return;
    }
    document.queued_bytes += message.size();
    document.queued.push_back(std::move(message));
    flush(document);
}

void PageDocuments::flush(Document& document) {
    if (!document.waiting || document.queued.empty()) {
        return;
    }
    std::string batch = "[";
    bool first = true;
    while (!document.queued.empty() &&
           (first || batch.size() + document.queued.front().size() < kMaxBatchBytes)) {
        if (!first) {
            batch += ',';
        }
        first = false;
        batch += document.queued.front();
        document.queued_bytes -= document.queued.front().size();
        document.queued.pop_front();
    }
    batch += ']';
    document.overflowing = false;
    std::unique_ptr<ReplySink> reply = std::move(document.waiting);
    reply->resolve(std::move(batch));
}

void PageDocuments::remember_ended(const std::string& token) {
    if (ended_.contains(token)) {
        return;
    }
    if (ended_order_.size() == kEndedTokensKept) {
        ended_.erase(ended_order_.front());
        ended_order_.pop_front();
    }
    ended_.insert(token);
    ended_order_.push_back(token);
}

void PageDocuments::refuse(std::string_view token) {
    if (!by_token_.contains(token)) {
        remember_ended(std::string(token));
    }
}

void PageDocuments::end_document(std::map<std::uint64_t, Document>::iterator it) {
    Document& document = it->second;
    remember_ended(document.token);
    by_token_.erase(document.token);
    std::unique_ptr<ReplySink> waiting = std::move(document.waiting);
    documents_.erase(it);
    if (waiting) {
        waiting->drop();
    }
}

std::vector<DocumentId> PageDocuments::end(std::string_view webview, std::string_view token) {
    auto known = by_token_.find(token);
    if (known == by_token_.end()) {
        return {};
    }
    auto it = documents_.find(known->second);
    if (it->second.webview != webview) {
        return {};
    }
    const DocumentId id{it->first};
    end_document(it);
    return {id};
}

std::vector<DocumentId> PageDocuments::end_all(std::string_view webview) {
    std::vector<DocumentId> ended;
    for (auto it = documents_.begin(); it != documents_.end();) {
        auto next = std::next(it);
        if (it->second.webview == webview) {
            ended.push_back(DocumentId{it->first});
            end_document(it);
        }
        it = next;
    }
    return ended;
}

std::vector<DocumentId> PageDocuments::end_everything() {
    std::vector<DocumentId> ended;
    while (!documents_.empty()) {
        ended.push_back(DocumentId{documents_.begin()->first});
        end_document(documents_.begin());
    }
    return ended;
}

}  // namespace fw::detail
