#include "KV_Var.h"

#include "KV_Datei.h"

bool TrayMode;
bool Busy;
bool RunActive;
bool ReportPending;
bool AutoSyncDone;
bool IntervalPhase;
bool AutoEndAllowed;
bool AutoEndCountdown;
bool InputOpen;
bool Started;

std::int64_t SyncRef;
std::int64_t SaveRef;
std::int64_t EndRef;
std::int64_t SyncDelay;
std::int64_t EndDelay;

std::int64_t FirstSyncDelay = 60;
std::int64_t RetryDelay = 1200;
std::int64_t SaveInterval = 3600;
std::int64_t AutoEndDelay = 10;
std::int32_t CorrectionMs;
std::string SpeechVoice;
std::string ServerHost;
std::string ServerLabel;

std::vector<std::string> RefusingServers;
std::string RateLimitedServer;
std::int64_t RateRetryDelay;

WindowPlacement SavedPosition;

void ResetApplicationState() {
    TrayMode = Busy = RunActive = ReportPending = false;
    AutoSyncDone = IntervalPhase = AutoEndAllowed = AutoEndCountdown = false;
    InputOpen = Started = false;
    SyncRef = SaveRef = EndRef = SyncDelay = EndDelay = 0;
    FirstSyncDelay = 60;
    RetryDelay = 1200;
    SaveInterval = 3600;
    AutoEndDelay = 10;
    CorrectionMs = 0;
    SpeechVoice.clear();
    ServerHost.clear();
    ServerLabel.clear();
    RefusingServers.clear();
    RateLimitedServer.clear();
    RateRetryDelay = 0;
    SavedPosition = {};
}

void AdoptLoadedSettings(const IniSettings& settings, const IniLoadResult& result) {
    FirstSyncDelay = settings.firstSyncDelay;
    RetryDelay = settings.retryDelay;
    SaveInterval = settings.saveInterval;
    AutoEndDelay = settings.autoEndDelay;
    if (result.timingsRead) {
        SyncDelay = FirstSyncDelay;
        EndDelay = AutoEndDelay;
    }
    CorrectionMs = settings.correctionMs;
    SpeechVoice = settings.speechVoice;
}
