#include "ui/part/sdpanswer.h"

#include "ui/part/chatcommands.h"

#include <jsonread/jsonread.h>

#include <QByteArray>

#include <optional>
#include <string>

namespace {

bool isDescription(const QByteArray& text) { return text.startsWith("v=0") && !text.contains('\0'); }

// Base64 as services send it, wrapped in lines or not.
QByteArray withoutLineBreaks(const std::string& text)
{
    QByteArray kept;
    kept.reserve(int(text.size()));
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            kept.append(c);
    }
    return kept;
}

// The description without what some services put before it: a byte-order mark, empty lines.
QByteArray withoutLeadIn(QByteArray text)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    int start = 0;
    for (;;) {
        if (text.mid(start, bom.size()) == bom)
            start += bom.size();
        else if (start < text.size() && (text[start] == '\r' || text[start] == '\n'))
            ++start;
        else
            break;
    }
    return text.mid(start);
}

} // namespace

SdpAnswer readSdpAnswer(bool result, const QString& jsonResult, const QString& error, AnswerFor kind)
{
    SdpAnswer answer;
    if (!result) {
        answer.problem = error;
        return answer;
    }
    const std::optional<Json::Value> root = jsonread::parseObject(jsonResult.toUtf8().toStdString());
    if (!root) {
        answer.problem = QString::fromUtf8("应答无法读取");
        return answer;
    }
    const std::optional<std::string> sdp = jsonread::stringOf(*root, "sdp");
    const auto decoded = QByteArray::fromBase64Encoding(
        withoutLineBreaks(sdp.value_or(std::string())), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray description = decoded ? withoutLeadIn(decoded.decoded) : QByteArray();
    if (!isDescription(description)) {
        answer.problem = QString::fromUtf8("应答缺少可用的 sdp");
        return answer;
    }
    if (kind == AnswerFor::Publish) {
        answer.id = chatcommand::idOf(jsonread::member(*root, "id"));
        if (answer.id <= 0) {
            answer.id = 0;
            answer.problem = QString::fromUtf8("应答缺少可用的 id");
            return answer;
        }
    }
    answer.sdp = QString::fromUtf8(description);
    answer.usable = true;
    return answer;
}

QString connectionFailedProblem() { return QString::fromUtf8("连接未能建立"); }

QString connectionLostProblem() { return QString::fromUtf8("连接已中断"); }
