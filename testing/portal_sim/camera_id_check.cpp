#include "camera_id_check.h"

namespace portal_sim {

std::string BearerToken(const Request& request)
{
    const std::string prefix = "Bearer ";
    std::string value = request.header("Authorization");
    return value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : std::string();
}

void CameraIdCheck::answer(const std::string& cameraId, const std::string& token, int status)
{
    std::lock_guard lock(mutex_);
    rules_[{cameraId, token}] = status;
}

void CameraIdCheck::answerOthers(int status)
{
    std::lock_guard lock(mutex_);
    others_ = status;
}

void CameraIdCheck::clear()
{
    std::lock_guard lock(mutex_);
    rules_.clear();
    others_ = 401;
}

Response CameraIdCheck::handle(const Request& request)
{
    Response r;
    if (request.method != "POST") {
        r.status = 400;
        return r;
    }
    auto id = request.form.find("cameraId");
    std::string cameraId = id == request.form.end() ? "" : id->second;
    std::string token = BearerToken(request);
    std::lock_guard lock(mutex_);
    auto rule = rules_.find({cameraId, token});
    if (rule == rules_.end())
        rule = rules_.find({cameraId, ""});
    int status = rule == rules_.end() ? others_ : rule->second;
    r.hang = status == hang;
    r.status = r.hang ? 0 : status;
    r.contentType = "application/json";
    r.body = status == 200 ? "{\"result\":0}" : "{\"result\":1}";
    return r;
}

}  // namespace portal_sim
