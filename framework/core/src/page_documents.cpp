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

std::string PageDocuments::listeners_of(const Document& document, std::string_view event) {
    json listeners = json::array();
    for (const Listener& listener : document.listeners) {
        if (listener.event == event) {
            listeners.push_back({listener.event_id, listener.handler});
        }
    }
    return listeners.empty() ? std::string() : json_text(listeners);
}

void PageDocuments::emit(std::string_view target, std::string_view event, std::string_view payload_text,
                         const std::shared_ptr<const EventStream>& stream, std::uint64_t size) {
    for (auto& [id, document] : documents_) {
        if (!target.empty() && document.webview != target) {
            continue;
        }
        const std::string listeners = listeners_of(document, event);
        if (listeners.empty()) {
            continue;
        }
        std::string message;
        message.reserve(event.size() + listeners.size() + payload_text.size() + 40);
        message += R"([{"event":)";
        message += json_text(event);
        message += R"(,"listeners":)";
        message += listeners;
        message += R"(,"payload":)";
        message += payload_text;
        message += '}';  // the reserve leaves room for a batch's closing "]"
        if (stream) {
            const auto queued = document.stream_bytes.find(stream->event);
            const std::size_t before = queued == document.stream_bytes.end() ? 0 : queued->second;
            if (before + payload_text.size() > stream->max_queued_bytes) {
                drop(document, stream, 1, size);
                continue;
            }
        }
        enqueue(document, std::move(message), stream, payload_text.size());
    }
}

void PageDocuments::dropped(std::string_view target, const std::shared_ptr<const EventStream>& stream,
                            std::uint64_t events, std::uint64_t size) {
    for (auto& [id, document] : documents_) {
        if ((target.empty() || document.webview == target) &&
            !listeners_of(document, stream->event).empty()) {
            drop(document, stream, events, size);
        }
    }
}

void PageDocuments::call_back(DocumentId id, std::uint32_t callback, std::string_view payload_text) {
    if (Document* document = find(id)) {
        std::string message = R"([{"callback":)" + std::to_string(callback) + R"(,"payload":)";
        message += payload_text;
        message += '}';
        enqueue(*document, std::move(message), nullptr, 0);
    }
}

void PageDocuments::answer(DocumentId id, std::unique_ptr<ReplySink> reply, bool resolved, std::string text) {
    Document* document = find(id);
    if (document == nullptr || document->queued.empty()) {
        resolved ? reply->resolve(std::move(text)) : reply->reject(std::move(text));
        return;
    }
    Queued answer;
    answer.kind = Queued::Kind::Answer;
    answer.text = std::move(text);
    answer.reply = std::move(reply);
    answer.resolved = resolved;
    document->queued.push_back(std::move(answer));
}

void PageDocuments::enqueue(Document& document, std::string message,
                            std::shared_ptr<const EventStream> stream, std::size_t payload_bytes) {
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
    if (stream) {
        document.stream_bytes[stream->event] += payload_bytes;
    }
    Queued queued;
    queued.text = std::move(message);
    queued.stream = std::move(stream);
    queued.payload_bytes = payload_bytes;
    document.queued.push_back(std::move(queued));
    flush(document);
}

void PageDocuments::drop(Document& document, const std::shared_ptr<const EventStream>& stream,
                         std::uint64_t events, std::uint64_t size) {
    if (!document.queued.empty()) {
        Queued& last = document.queued.back();
        if (last.kind == Queued::Kind::Dropped && last.stream->event == stream->event) {
            last.events += events;
            last.size += size;
            return;
        }
    }
    Queued dropped;
    dropped.kind = Queued::Kind::Dropped;
    dropped.stream = stream;
    dropped.events = events;
    dropped.size = size;
    document.queued.push_back(std::move(dropped));
    flush(document);
}

void PageDocuments::flush(Document& document) {
    std::deque<Queued>& queued = document.queued;
    for (;;) {
        // Answers whose turn has come go at once, without a poll.
        while (!queued.empty() && queued.front().kind == Queued::Kind::Answer) {
            Queued answer = std::move(queued.front());
            queued.pop_front();
            answer.resolved ? answer.reply->resolve(std::move(answer.text))
                            : answer.reply->reject(std::move(answer.text));
        }
        if (!document.waiting || queued.empty()) {
            return;
        }
        // Every message begins with the "[" that opens a batch: a batch of one is that message's own text.
        std::string batch;
        while (!queued.empty() && queued.front().kind != Queued::Kind::Answer) {
            Queued& front = queued.front();
            std::string message;
            if (front.kind == Queued::Kind::Dropped) {
                const std::string listeners = listeners_of(document, front.stream->dropped_event);
                if (!listeners.empty()) {
                    message = R"([{"event":)" + json_text(front.stream->dropped_event) + R"(,"listeners":)" +
                              listeners + R"(,"payload":{"event":)" + json_text(front.stream->event) +
                              R"(,"events":)" + std::to_string(front.events) + R"(,"bytes":)" +
                              std::to_string(front.size) + "}}";
                } else {
                    const std::string line = std::to_string(front.events) + " " + front.stream->event +
                                             " events for a page were dropped: it was " +
                                             std::to_string(front.stream->max_queued_bytes) +
                                             " bytes of them behind, and does not listen to " +
                                             front.stream->dropped_event + "\n";
                    std::fputs(line.c_str(), stderr);
                }
            } else if (!batch.empty() && batch.size() + front.text.size() >= kMaxBatchBytes) {
                break;
            } else {
                message = std::move(front.text);
                document.queued_bytes -= message.size();
                if (front.stream) {
                    document.stream_bytes[front.stream->event] -= front.payload_bytes;
                }
            }
            queued.pop_front();
            if (batch.empty()) {
                batch = std::move(message);
            } else if (!message.empty()) {
                batch += ',';
                batch.append(message, 1);
            }
        }
        if (!batch.empty()) {
            batch += ']';
            document.overflowing = false;
            std::unique_ptr<ReplySink> reply = std::move(document.waiting);
            reply->resolve(std::move(batch));
        }
    }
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
    std::deque<Queued> queued = std::move(document.queued);
    documents_.erase(it);
    if (waiting) {
        waiting->drop();
    }
    // Its events go with it; the answers to its commands still go, as they would have without it.
    for (Queued& answer : queued) {
        if (answer.kind == Queued::Kind::Answer) {
            answer.resolved ? answer.reply->resolve(std::move(answer.text))
                            : answer.reply->reject(std::move(answer.text));
        }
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
