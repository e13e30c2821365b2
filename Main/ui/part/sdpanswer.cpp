#include "ui/part/sdpanswer.h"

#include "ui/part/chatcommands.h"

#include <jsonread/jsonread.h>

#include <QByteArray>

#include <optional>
#include <string>

namespace {

bool isDescription(const QByteArray& text) { return text.startsWith("v=0") && !text.contains('\0'); }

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
        QByteArray::fromStdString(sdp.value_or(std::string())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !isDescription(decoded.decoded)) {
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
    answer.sdp = QString::fromUtf8(decoded.decoded);
    answer.usable = true;
    return answer;
}
