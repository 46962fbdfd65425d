/*
 * Writes the model as one JSON object: a title and figures first, then an array of events. Each
 * lane has a function that names its process and threads and then appends its events to a shared
 * Trace, which places the commas. The small helpers return pieces of an object without braces, to
 * be joined in order: head first, then where, with the args passed separately. No density limit
 * applies here, unlike in the page.
 */
#include "tracewriter.h"

#include "markuptext.h"

namespace timeline {

namespace {

std::string quoted(const std::string& text) { return "\"" + escapeJson(text) + "\""; }

// Collects the document as text. The opening must be added through text() before the first event
// and the closing after the last, since event() writes separators only between events.
class Trace {
public:
    // One event: its fields in the order given, then its args.
    void event(const std::string& fields, const std::string& args = std::string()) {
        // The comma goes before an event rather than after it, because JSON allows none after the
        // last element. With no events the array is still valid.
        m_out += m_first ? "\n" : ",\n";
        m_first = false;
        m_out += "{" + fields;
        if (!args.empty()) m_out += ",\"args\":{" + args + "}";
        m_out += "}";
    }
    void name(const char* what, int pid, int tid, const std::string& value) {
        event("\"name\":\"" + std::string(what) + "\",\"ph\":\"M\",\"pid\":" + std::to_string(pid) +
                  ",\"tid\":" + std::to_string(tid),
              "\"name\":" + quoted(value));
    }
    void sortIndex(int pid, int index) {
        event("\"name\":\"process_sort_index\",\"ph\":\"M\",\"pid\":" + std::to_string(pid) +
                  ",\"tid\":0",
              "\"sort_index\":" + std::to_string(index));
    }
    std::string& text() { return m_out; }

private:
    std::string m_out;
    bool m_first = true;
};

// Begins with a comma, so it can only follow other fields such as those from head().
std::string where(Micros at, int pid, int tid) {
    return ",\"ts\":" + std::to_string(at) + ",\"pid\":" + std::to_string(pid) +
           ",\"tid\":" + std::to_string(tid);
}

// Only the name is escaped; category and phase must be plain literals.
std::string head(const std::string& name, const char* category, const char* phase) {
    return "\"name\":" + quoted(name) + ",\"cat\":\"" + category + "\",\"ph\":\"" + phase + "\"";
}

// Pass first for the opening pair of an object; the others bring their own leading comma.
std::string arg(const std::string& key, const std::string& value, bool first = false) {
    return std::string(first ? "" : ",") + quoted(key) + ":" + quoted(value);
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::decoded: return "decoded";
    case Verdict::refused: return "refused";
    case Verdict::malformed: return "malformed";
    }
    // Reached only by a value outside the enum, which then counts as decoded.
    return "decoded";
}

void records(const FlowModel& model, Trace& trace) {
    trace.name("process_name", kRecordPid, 0, "library records");
    trace.sortIndex(kRecordPid, kRecordPid);
    trace.name("thread_name", kRecordPid, 1, "debugger output");
    for (const Record& record : model.records) {
        trace.event(
            head(record.text, "record", "i") + ",\"s\":\"t\"" + where(record.at, kRecordPid, 1),
            arg("level", levelName(record.level), true));
    }
}

void bus(const FlowModel& model, Trace& trace) {
    trace.name("process_name", kBusPid, 0, "bus");
    trace.sortIndex(kBusPid, kBusPid);
    for (size_t i = 0; i < model.parties.size(); ++i) {
        const Party& party = model.parties[i];
        // Threads are numbered from 1, so the party at index 0 is thread 1. The marks below add
        // the same one to their row, and the two must stay in step.
        trace.name("thread_name", kBusPid, static_cast<int>(i + 1),
                   party.name.empty() ? party.address : party.address + " " + party.name);
    }
    unsigned flow = 0;
    for (const BusMark& mark : model.marks) {
        const int row = markRow(model, mark);
        // A mark without a row has no thread to stand on and is left out.
        if (row < 0) continue;
        const int tid = row + 1;
        std::string args = arg("kind", mark.kind, true) + arg("text", mark.text) +
                           arg("from", mark.source) + arg("to", mark.destination) +
                           ",\"bytes\":" + std::to_string(mark.bytes);
        if (mark.hasEventId) args += ",\"eventId\":" + std::to_string(mark.eventId);
        args += arg("verdict", verdictName(mark.verdict));
        const std::string name = markKindName(mark);
        // A message has no length, yet it is written as a slice with duration 0 instead of an
        // instant, because flow arrows attach to slices.
        trace.event(head(name, "bus", "X") + where(mark.at, kBusPid, tid) + ",\"dur\":0", args);
        const int to = partyRow(model, mark.destination);
        // An arrow needs a known receiver on another row; otherwise the message keeps just its own
        // slice.
        if (mark.exchange == Exchange::none || to < 0 || to == row) continue;
        // The arrow: a flow from the sender's row to the receiver's, bound to a slice on each.
        ++flow;
        // The receiver's row has no slice for this message yet, so one is added for the arrow to
        // end on. From row 0 to row 2, the slices and arrow ends are on threads 1 and 3.
        trace.event(head(name, "bus", "X") + where(mark.at, kBusPid, to + 1) + ",\"dur\":0",
                    arg("received", "from " + mark.source, true));
        trace.event(head(name, "exchange", "s") + ",\"id\":" + std::to_string(flow) +
                    where(mark.at, kBusPid, tid));
        // The same id ties this end to its start, so each arrow needs a fresh number. The "bp"
        // value "e" binds the end to the slice enclosing it, not to the next one.
        trace.event(head(name, "exchange", "f") + ",\"bp\":\"e\",\"id\":" + std::to_string(flow) +
                    where(mark.at, kBusPid, to + 1));
    }
}

void audio(const FlowModel& model, Trace& trace) {
    trace.name("process_name", kAudioPid, 0, "audio");
    trace.sortIndex(kAudioPid, kAudioPid);
    trace.name("thread_name", kAudioPid, 1, "prompts");
    for (size_t i = 0; i < model.prompts.size(); ++i) {
        const Prompt& prompt = model.prompts[i];
        std::string args = arg("unitPath", prompt.unitPath, true) +
                           arg("hostPath", prompt.hostPath) +
                           arg("played", prompt.played ? "yes" : "no");
        // Empty fields are left out from here on, while the paths above are written even when
        // empty.
        if (!prompt.sink.empty()) args += arg("sink", prompt.sink);
        if (!prompt.copyPath.empty()) args += arg("copy", prompt.copyPath);
        if (!prompt.whyNotPlayed.empty()) args += arg("whyNotPlayed", prompt.whyNotPlayed);
        trace.event(head("prompt " + std::to_string(i + 1) + ": " + prompt.unitPath, "audio", "X") +
                        where(prompt.start, kAudioPid, 1) +
                        ",\"dur\":" + std::to_string(prompt.duration),
                    args);
    }
}

void phases(const FlowModel& model, Trace& trace) {
    trace.name("process_name", kPhasePid, 0, "phases");
    trace.sortIndex(kPhasePid, kPhasePid);
    trace.name("thread_name", kPhasePid, 1, "the flow");
    for (const Phase& phase : model.phases) {
        trace.event(head(phase.name, "phase", "X") + where(phase.start, kPhasePid, 1) +
                        ",\"dur\":" + std::to_string(phase.end - phase.start),
                    arg("id", phase.id, true) + arg("detail", phase.detail) +
                        arg("failed", phase.failed ? "yes" : "no"));
        for (Micros at : phase.marks)
            trace.event(head(phase.markName, "phase", "i") + ",\"s\":\"t\"" +
                        where(at, kPhasePid, 1));
    }
    const Ending& ending = model.ending;
    if (ending.present) {
        // Scope "p" draws the ending across the whole process, where the phase marks use "t" for
        // their thread alone.
        trace.event(head((ending.good ? "ended: " : "ended badly: ") + ending.text, "phase", "i") +
                        ",\"s\":\"p\"" + where(ending.at, kPhasePid, 1),
                    arg("phase", ending.phase, true));
    }
}

}  // namespace

std::string traceOf(const FlowModel& model) {
    Trace trace;
    // The title is the first pair, so every figure after it can start with a comma.
    trace.text() = "{\"displayTimeUnit\":\"ms\",\"otherData\":{" + arg("title", model.title, true);
    for (const Figure& figure : model.figures) trace.text() += arg(figure.name, figure.value);
    trace.text() += "},\"traceEvents\":[";
    if (model.recordLane) records(model, trace);
    if (model.busLane) bus(model, trace);
    if (model.audioLane) audio(model, trace);
    if (model.phaseLane) phases(model, trace);
    trace.text() += "\n]}\n";
    return trace.text();
}

}  // namespace timeline
