#include "plenum/frame/recording_start.h"

#include "plenum/core/call_spec.h"
#include "plenum/frame/compliance_message.h"
#include "plenum/frame/recording_session.h"

namespace plenum {

void startMeetingRecording(const RecorderEnvironment& environment, const std::shared_ptr<RecordingSession>& session,
                           MeetingRecordingStart start) {
  const nlohmann::json callSpec = session->buildCallSpec();
  CallSetupChoices choices;
  choices.audioOnly = !session->callSpecUsesVideo(callSpec);
  choices.highResolution = CallSpecBuilder::doesCallSpecIndicateHighResVideo(callSpec);
  const auto chatMessage = CallSpecBuilder::getChatMessage(callSpec);
  session->logger().info("Chat message: " + chatMessage.value_or("nil"));
  session->strand().call([&] { start.configure(choices); });
  session->router()->setAudioOnly(choices.audioOnly);
  session->sendCallInit(callSpec, std::move(start.join));
  if (chatMessage) {
    sendComplianceMessage(environment, session, {*chatMessage, std::move(start.chatPlatform), std::move(start.chatPid)});
  }
}

}  // namespace plenum
