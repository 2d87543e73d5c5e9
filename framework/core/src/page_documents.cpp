#include "page_documents.hpp"

#include <algorithm>
#include <cstdio>

#include "framework/push_script.hpp"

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
    document.id = id;
    document.webview = std::string(webview);
    document.token = std::string(token);
    by_token_.emplace(document.token, id);
    return Found{DocumentId{id}, false};
}

PageDocuments::Document* PageDocuments::find(DocumentId id) {
    auto it = documents_.find(raw(id));
    return it == documents_.end() ? nullptr : &it->second;
}

void PageDocuments::wait(DocumentId id, std::unique_ptr<ReplySink> reply, std::unique_ptr<PagePush> push) {
    Document* document = find(id);
    if (document == nullptr) {
        reply->drop();
        return;
    }
    if (document->waiting) {
        document->waiting->drop();
    }
    document->waiting = std::move(reply);
    // The document's bridge polls again after a batch that came by its poll: its push channel stays.
    if (push && !document->push && !document->push_refused) {
        document->push = std::move(push);
    }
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

std::string PageDocuments::dropped_message(const Document& document, const Queued& record) const {
    const std::string listeners = listeners_of(document, record.stream->dropped_event);
    if (listeners.empty()) {
        const std::string line =
            std::to_string(record.events) + " " + record.stream->event +
            " events for a page were dropped: it was " + std::to_string(record.stream->max_queued_bytes) +
            " bytes of them behind, and does not listen to " + record.stream->dropped_event + "\n";
        std::fputs(line.c_str(), stderr);
        return {};
    }
    return R"([{"event":)" + json_text(record.stream->dropped_event) + R"(,"listeners":)" + listeners +
           R"(,"payload":{"event":)" + json_text(record.stream->event) + R"(,"events":)" +
           std::to_string(record.events) + R"(,"bytes":)" + std::to_string(record.size) + "}}";
}

namespace {

// Room for the next batch of the queue, so that it is written without growing: its messages up to the batch
// bound, and a little for the escapes of a push script.
template <typename Queue>
std::size_t batch_capacity(const Queue& queued) {
    std::size_t bytes = 0;
    for (const auto& item : queued) {
        if (item.text.size() + bytes >= PageDocuments::kMaxBatchBytes && bytes != 0) {
            break;
        }
        bytes += item.text.size();
    }
    return bytes + bytes / 64 + 64;
}

}  // namespace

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
        const bool push = document.push != nullptr;
        if (queued.empty() ||
            (push ? document.pushing >= document.push->max_on_their_way() : !document.waiting)) {
            return;
        }
        if (queued.front().kind == Queued::Kind::Batch) {
            // Only the poll takes these (a push that was not taken ends the document's pushes).
            std::string batch = std::move(queued.front().text);
            queued.pop_front();
            std::unique_ptr<ReplySink> reply = std::move(document.waiting);
            reply->resolve(std::move(batch));
            continue;
        }
        // The batch is written once, in the form it goes in: JSON text for the poll, or the body of the push
        // script's string literal. Every message begins with the "[" that opens a batch; the ones after the
        // first go without it, after a comma.
        std::string batch = push ? push_script_head(document.token) : std::string();
        std::size_t batch_bytes = 0;  // of its messages as JSON text
        // A batch of one message for the poll is that message's own text; any other is written into room
        // made for it at once.
        const bool own_text = !push && queued.size() == 1;
        if (!own_text) {
            batch.reserve(batch.size() + batch_capacity(queued) + 2);
        }
        while (!queued.empty() && queued.front().kind != Queued::Kind::Answer &&
               queued.front().kind != Queued::Kind::Batch) {
            Queued& front = queued.front();
            std::string message;
            if (front.kind == Queued::Kind::Dropped) {
                message = dropped_message(document, front);
            } else if (batch_bytes != 0 && batch_bytes + front.text.size() >= kMaxBatchBytes) {
                break;
            } else {
                message = std::move(front.text);
                document.queued_bytes -= message.size();
                if (front.stream) {
                    document.stream_bytes[front.stream->event] -= front.payload_bytes;
                }
            }
            queued.pop_front();
            const std::size_t size = message.size();
            if (size == 0) {
                continue;
            }
            if (push) {
                if (batch_bytes != 0) {
                    batch += ',';
                }
                append_to_script_string(batch, std::string_view(message).substr(batch_bytes == 0 ? 0 : 1));
            } else if (own_text) {
                batch = std::move(message);
            } else if (batch_bytes == 0) {
                batch += message;
            } else {
                batch += ',';
                batch.append(message, 1);
            }
            batch_bytes += size;
        }
        if (batch_bytes == 0) {
            continue;
        }
        document.overflowing = false;
        if (push) {
            batch += ']';
            end_push_script(batch);
            ++document.pushing;
            document.push->run(std::move(batch), [this, alive = std::weak_ptr<int>(alive_), id = document.id](
                                                     bool taken, std::string script) {
                if (!alive.expired()) {
                    pushed(id, taken, std::move(script));
                }
            });
        } else {
            batch += ']';
            std::unique_ptr<ReplySink> reply = std::move(document.waiting);
            reply->resolve(std::move(batch));
        }
    }
}

void PageDocuments::pushed(std::uint64_t id, bool taken, std::string script) {
    auto it = documents_.find(id);
    if (it == documents_.end()) {
        return;  // the document has ended, and its events with it
    }
    Document& document = it->second;
    --document.pushing;
    if (!taken) {
        // The frame's document is not this one, or the engine could not run the script: the document keeps to
        // its poll from now on, which takes this batch first, after those of earlier pushes that came back
        // too. (The answers that went meanwhile may come before it: they were not held back for a push that
        // was on its way.)
        document.push.reset();
        document.push_refused = true;
        std::optional<std::string> batch = batch_of_push_script(script);
        if (!batch) {
            std::fputs("events for a page were dropped: a push script came back changed\n", stderr);
        } else {
            Queued returned;
            returned.kind = Queued::Kind::Batch;
            returned.text = std::move(*batch);
            auto place = std::find_if(document.queued.begin(), document.queued.end(),
                                      [](const Queued& item) { return item.kind != Queued::Kind::Batch; });
            document.queued.insert(place, std::move(returned));
        }
    }
    flush(document);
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
