#include "audio/wasapi/wasapi_host.h"

#include "audio/wasapi/endpoint_description.h"

#include "audio/device_clock.h"
#include "core/process_clock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <initguid.h>
#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <propidl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace riduridiz::audio::wasapi {

namespace {

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT and _PCM, spelled out so that no
// ksmedia.h variant is needed.
constexpr GUID SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Endpoint properties the description is built from (the same keys as in
// the Windows SDK's mmdeviceapi.h and devpkey.h).
// PKEY_AudioEndpoint_FormFactor
constexpr PROPERTYKEY KEY_FORM_FACTOR = {{0x1da5d803, 0xd492, 0x4edd, {0x8c, 0x23, 0xe0, 0xc0, 0xff, 0xee, 0x7f, 0x0e}}, 0};
// PKEY_AudioEndpoint_JackSubType
constexpr PROPERTYKEY KEY_JACK_SUBTYPE = {{0x1da5d803, 0xd492, 0x4edd, {0x8c, 0x23, 0xe0, 0xc0, 0xff, 0xee, 0x7f, 0x0e}}, 8};
// PKEY_Device_DeviceDesc
constexpr PROPERTYKEY KEY_DEVICE_DESC = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 2};
// PKEY_Device_FriendlyName
constexpr PROPERTYKEY KEY_FRIENDLY_NAME = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// PKEY_Device_EnumeratorName
constexpr PROPERTYKEY KEY_ENUMERATOR_NAME = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 24};

// Holds one COM reference.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_ != nullptr) p_->AddRef();
    }
    ComPtr& operator=(ComPtr other) {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** put() {
        reset();
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// COM for the calling thread, for a scope. A thread that already runs
// another apartment (a GUI thread) keeps it.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT hr_;
};

std::string utf8(const wchar_t* text) {
    if (text == nullptr || *text == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

std::string describe_hresult(HRESULT hr) {
    switch (hr) {
        case AUDCLNT_E_DEVICE_INVALIDATED: return "The requested device is no longer available.";
        case AUDCLNT_E_RESOURCES_INVALIDATED: return "The stream configuration is no longer valid.";
        case AUDCLNT_E_SERVICE_NOT_RUNNING: return "The Windows audio service is not running.";
        case AUDCLNT_E_DEVICE_IN_USE: return "The device is in use by another program.";
        case AUDCLNT_E_UNSUPPORTED_FORMAT: return "The device does not support the stream format.";
        case AUDCLNT_E_BUFFER_ERROR: return "The audio buffer could not be obtained.";
        default: break;
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (length > 0 && text != nullptr) {
        out = utf8(text);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    }
    if (text != nullptr) LocalFree(text);
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return out.empty() ? std::string("error ") + code : out + " (" + code + ")";
}

// A running stream whose engine has not woken it for this long has failed
// (its buffer ran dry well before). Four periods cover engines with long
// periods; the floor keeps a loaded machine's scheduling delay from passing
// for a stopped engine, as a failed stream is dropped and reopened at the
// cost of seconds of silence.
constexpr REFERENCE_TIME ENGINE_SILENCE_PERIODS = 4;
constexpr REFERENCE_TIME ENGINE_SILENCE_FLOOR_MS = 500;
constexpr REFERENCE_TIME ENGINE_SILENCE_CEILING_MS = 10'000;
constexpr const char* ENGINE_STOPPED = "The audio engine stopped requesting audio.";
// How long dropping a failed stream waits for its thread to stop and
// release the client: an engine that stopped answering may never let it.
constexpr DWORD FAILED_RELEASE_LIMIT_MS = 1000;

DWORD engine_silence_limit_ms(REFERENCE_TIME period_100ns) {
    const REFERENCE_TIME periods_ms = period_100ns / 10'000 * ENGINE_SILENCE_PERIODS;
    return static_cast<DWORD>(std::clamp(periods_ms, ENGINE_SILENCE_FLOOR_MS, ENGINE_SILENCE_CEILING_MS));
}

Failure<AudioError> com_failure(const char* what, HRESULT hr) {
    return failure(std::string(what) + ": " + describe_hresult(hr));
}

std::optional<std::wstring> string_property(IPropertyStore* store, const PROPERTYKEY& key) {
    PROPVARIANT value;
    PropVariantInit(&value);
    std::optional<std::wstring> out;
    if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal != nullptr &&
        value.pwszVal[0] != 0)
        out = value.pwszVal;
    PropVariantClear(&value);
    return out;
}

std::optional<UINT> uint_property(IPropertyStore* store, const PROPERTYKEY& key) {
    PROPVARIANT value;
    PropVariantInit(&value);
    std::optional<UINT> out;
    if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_UI4) out = value.ulVal;
    PropVariantClear(&value);
    return out;
}

std::optional<std::string> utf8_property(IPropertyStore* store, const PROPERTYKEY& key) {
    auto text = string_property(store, key);
    if (!text) return std::nullopt;
    return utf8(text->c_str());
}

AudioResult<DeviceDescription> describe_endpoint(IMMDevice* device) {
    ComPtr<IPropertyStore> store;
    HRESULT hr = device->OpenPropertyStore(STGM_READ, store.put());
    if (FAILED(hr)) return com_failure("cannot read the device's properties", hr);
    EndpointProperties properties;
    properties.device_description = utf8_property(store.get(), KEY_DEVICE_DESC);
    properties.friendly_name = utf8_property(store.get(), KEY_FRIENDLY_NAME);
    properties.form_factor = uint_property(store.get(), KEY_FORM_FACTOR);
    properties.enumerator = utf8_property(store.get(), KEY_ENUMERATOR_NAME);
    properties.jack_subtype = utf8_property(store.get(), KEY_JACK_SUBTYPE);
    return describe_endpoint_properties(properties);
}

// The engine's shared-mode mix format, which is what a stream plays.
struct MixFormat {
    WAVEFORMATEX* format = nullptr;
    ~MixFormat() { CoTaskMemFree(format); }
};

AudioResult<StreamConfig> config_of(const WAVEFORMATEX* format) {
    StreamConfig config;
    config.channels = format->nChannels;
    config.sample_rate = format->nSamplesPerSec;
    bool is_float = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    bool is_pcm = format->wFormatTag == WAVE_FORMAT_PCM;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
        const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        is_float = IsEqualGUID(extensible->SubFormat, SUBTYPE_IEEE_FLOAT) != 0;
        is_pcm = IsEqualGUID(extensible->SubFormat, SUBTYPE_PCM) != 0;
    }
    if (is_float && format->wBitsPerSample == 32) config.sample_format = SampleFormat::F32;
    else if (is_float && format->wBitsPerSample == 64) config.sample_format = SampleFormat::F64;
    else if (is_pcm && format->wBitsPerSample == 8) config.sample_format = SampleFormat::U8;
    else if (is_pcm && format->wBitsPerSample == 16) config.sample_format = SampleFormat::I16;
    else if (is_pcm && format->wBitsPerSample == 24) config.sample_format = SampleFormat::I24;
    else if (is_pcm && format->wBitsPerSample == 32) config.sample_format = SampleFormat::I32;
    else return failure("the device's mix format is not a sample format we know");
    return config;
}

AudioResult<StreamConfig> mix_config(IMMDevice* device) {
    ComPtr<IAudioClient> client;
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.put()));
    if (FAILED(hr)) return com_failure("cannot open the device", hr);
    MixFormat mix;
    hr = client->GetMixFormat(&mix.format);
    if (FAILED(hr) || mix.format == nullptr) return com_failure("cannot read the device's default configuration", hr);
    return config_of(mix.format);
}

// One shared-mode, event-driven render stream on a thread of its own,
// which owns every COM object of the stream.
class WasapiStream final : public AudioStream {
public:
    std::uint64_t stalls() const override { return stalls_.load(std::memory_order_relaxed); }

    std::uint64_t timeline_breaks() const override { return timeline_breaks_.load(std::memory_order_relaxed); }

    WasapiStream(ComPtr<IMMDevice> device, StreamConfig config, DataCallback data, ErrorCallback error)
        : device_(std::move(device)), config_(config), clock_(config.sample_rate), data_(std::move(data)),
          error_(std::move(error)) {}

    ~WasapiStream() override {
        if (stop_event_ != nullptr) SetEvent(stop_event_);
        if (thread_.joinable()) {
            // The thread either ends or, after reporting a failure, parks:
            // from then on it touches nothing of this object. If its engine
            // stopped answering, Stop() and the release may block for good:
            // a parked thread is then left to finish alone (its events stay
            // open for it) rather than hang the owner. Waiting for the park
            // itself, not a flag, keeps a failure being reported from racing
            // the owner into a join that never returns.
            const HANDLE ended_or_parked[] = {finished_event_, parked_event_};
            if (WaitForMultipleObjects(2, ended_or_parked, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 &&
                WaitForSingleObject(finished_event_, FAILED_RELEASE_LIMIT_MS) == WAIT_TIMEOUT) {
                thread_.detach();
                return;
            }
            thread_.join();
        }
        if (stop_event_ != nullptr) CloseHandle(stop_event_);
        if (start_event_ != nullptr) CloseHandle(start_event_);
        if (finished_event_ != nullptr) CloseHandle(finished_event_);
        if (parked_event_ != nullptr) CloseHandle(parked_event_);
    }

    // Starts the thread and waits until it has set the stream up.
    AudioResult<void> build() {
        stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        start_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        finished_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        parked_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (stop_event_ == nullptr || start_event_ == nullptr || finished_event_ == nullptr || parked_event_ == nullptr)
            return com_failure("cannot create the stream's events", HRESULT_FROM_WIN32(GetLastError()));
        thread_ = std::thread([this, finished = finished_event_] {
            run();
            SetEvent(finished);
        });
        std::unique_lock lock(mutex_);
        setup_done_.wait(lock, [this] { return setup_finished_; });
        return setup_error_;
    }

    AudioResult<void> play() override {
        SetEvent(start_event_);
        std::unique_lock lock(mutex_);
        start_done_.wait(lock, [this] { return start_finished_; });
        return start_error_;
    }

private:
    void finish_setup(AudioResult<void> error) {
        std::lock_guard lock(mutex_);
        setup_error_ = std::move(error);
        setup_finished_ = true;
        setup_done_.notify_all();
    }
    void finish_start(AudioResult<void> error) {
        std::lock_guard lock(mutex_);
        start_error_ = std::move(error);
        start_finished_ = true;
        start_done_.notify_all();
    }
    void report(HRESULT hr) {
        if (error_) error_(describe_hresult(hr));
    }
    void report(const char* text) {
        if (error_) error_(text);
    }

    void run() {
        ComScope com;
        if (!com.usable()) return finish_setup(failure("cannot initialise COM on the audio thread"));

        ComPtr<IAudioClient> client;
        HRESULT hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(client.put()));
        if (FAILED(hr)) return finish_setup(com_failure("cannot open the device", hr));
        MixFormat mix;
        hr = client->GetMixFormat(&mix.format);
        if (FAILED(hr) || mix.format == nullptr) return finish_setup(com_failure("cannot read the mix format", hr));
        auto mix_config_now = config_of(mix.format);
        if (!mix_config_now || mix_config_now->sample_format != SampleFormat::F32 ||
            mix_config_now->channels != config_.channels || mix_config_now->sample_rate != config_.sample_rate)
            return finish_setup(failure("the device's configuration changed; select the device again"));

        // Shared mode, the engine's default period, woken by an event.
        hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                0, 0, mix.format, nullptr);
        if (FAILED(hr)) return finish_setup(com_failure("cannot set up the stream", hr));
        HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (ready == nullptr) return finish_setup(com_failure("cannot create the stream's event", HRESULT_FROM_WIN32(GetLastError())));
        struct EventCloser {
            HANDLE h;
            ~EventCloser() { CloseHandle(h); }
        } ready_closer{ready};
        hr = client->SetEventHandle(ready);
        if (FAILED(hr)) return finish_setup(com_failure("cannot set up the stream", hr));
        UINT32 buffer_frames = 0;
        hr = client->GetBufferSize(&buffer_frames);
        if (FAILED(hr)) return finish_setup(com_failure("cannot set up the stream", hr));
        ComPtr<IAudioRenderClient> render;
        hr = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(render.put()));
        if (FAILED(hr)) return finish_setup(com_failure("cannot set up the stream", hr));
        // Where playback stands, for the timing of every buffer.
        ComPtr<IAudioClock> audio_clock;
        hr = client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(audio_clock.put()));
        if (FAILED(hr)) return finish_setup(com_failure("cannot set up the stream", hr));
        UINT64 position_frequency = 0;
        hr = audio_clock->GetFrequency(&position_frequency);
        if (FAILED(hr) || position_frequency == 0) return finish_setup(com_failure("cannot set up the stream", hr));
        REFERENCE_TIME default_period = 0;
        REFERENCE_TIME minimum_period = 0;
        if (FAILED(client->GetDevicePeriod(&default_period, &minimum_period))) default_period = 0;
        const DWORD silence_limit_ms = engine_silence_limit_ms(default_period);
        audio_clock_ = audio_clock.get();
        position_frequency_ = static_cast<double>(position_frequency);
        LARGE_INTEGER counter_frequency;
        QueryPerformanceFrequency(&counter_frequency);
        counter_frequency_ = static_cast<double>(counter_frequency.QuadPart);
        finish_setup({});

        // Only the owner ends this wait, by play() or by dropping the stream.
        const HANDLE wait_start[] = {start_event_, stop_event_};
        if (WaitForMultipleObjects(2, wait_start, FALSE, INFINITE) != WAIT_OBJECT_0) {
            finish_start(failure("the stream was dropped before it started"));
            return;
        }
        // Pre-fill the whole buffer so the first period is not silence
        // from the engine, then start.
        hr = fill(client.get(), render.get(), buffer_frames);
        if (SUCCEEDED(hr)) hr = client->Start();
        if (FAILED(hr)) return finish_start(com_failure("cannot start the stream", hr));
        started_ = true;
        finish_start({});

        DWORD task_index = 0;
        HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);

        const HANDLE stop = stop_event_;
        const HANDLE wait_audio[] = {stop, ready};
        for (;;) {
            const DWORD woke = WaitForMultipleObjects(2, wait_audio, FALSE, silence_limit_ms);
            if (woke == WAIT_OBJECT_0) break;
            if (woke == WAIT_OBJECT_0 + 1) {
                hr = fill(client.get(), render.get(), buffer_frames);
                if (SUCCEEDED(hr)) continue;
                report(hr);
            } else if (woke == WAIT_TIMEOUT) {
                report(ENGINE_STOPPED);
            } else {
                report(HRESULT_FROM_WIN32(GetLastError()));
            }
            // Reported once; the stream stays as it is until dropped. From
            // here on only locals are touched (see the destructor).
            SetEvent(parked_event_);
            WaitForSingleObject(stop, INFINITE);
            break;
        }
        client->Stop();
        if (task != nullptr) AvRevertMmThreadCharacteristics(task);
    }

    // The stream position being heard and the performance-counter time at
    // which it was, moved onto the process clock through a reading of both
    // clocks taken together (a reading that took long is not trusted).
    void observe_position() {
        UINT64 position = 0;
        UINT64 position_time = 0;  // 100 ns units of the performance counter
        if (audio_clock_->GetPosition(&position, &position_time) != S_OK) return;
        const auto before = static_cast<double>(process_micros());
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        const auto after = static_cast<double>(process_micros());
        const double counter_now_100ns = static_cast<double>(counter.QuadPart) * 1e7 / counter_frequency_;
        const double at_us = (before + after) / 2.0 - (counter_now_100ns - static_cast<double>(position_time)) / 10.0;
        const double frame = static_cast<double>(position) * config_.sample_rate / position_frequency_;
        if (clock_.observe(at_us, frame, after - before) == DeviceClock::Observation::Broke)
            timeline_breaks_.fetch_add(1, std::memory_order_relaxed);
    }

    HRESULT fill(IAudioClient* client, IAudioRenderClient* render, UINT32 buffer_frames) {
        UINT32 padding = 0;
        HRESULT hr = client->GetCurrentPadding(&padding);
        if (FAILED(hr)) return hr;
        // An empty buffer after the first refill: the device ran dry and
        // played silence before this refill.
        if (padding == 0 && primed_) stalls_.fetch_add(1, std::memory_order_relaxed);
        primed_ = true;
        if (started_) observe_position();
        const UINT32 frames = buffer_frames - std::min(padding, buffer_frames);
        if (frames == 0) return S_OK;
        BYTE* data = nullptr;
        hr = render->GetBuffer(frames, &data);
        if (FAILED(hr)) return hr;
        const OutputTiming timing = clock_.timing_of(static_cast<double>(frames_written_));
        data_(std::span<float>(reinterpret_cast<float*>(data), static_cast<std::size_t>(frames) * config_.channels),
              timing);
        frames_written_ += frames;
        return render->ReleaseBuffer(frames, 0);
    }

    ComPtr<IMMDevice> device_;
    StreamConfig config_;
    bool primed_ = false;  // audio thread only
    // Audio thread only: the playback clock, the frames released so far (the
    // stream position counts the same frames) and the stream's clock.
    bool started_ = false;
    DeviceClock clock_;
    std::int64_t frames_written_ = 0;
    IAudioClock* audio_clock_ = nullptr;  // owned by run()
    double position_frequency_ = 1.0;
    double counter_frequency_ = 1.0;
    std::atomic<std::uint64_t> stalls_{0};
    std::atomic<std::uint64_t> timeline_breaks_{0};
    DataCallback data_;
    ErrorCallback error_;
    HANDLE stop_event_ = nullptr;
    HANDLE start_event_ = nullptr;
    HANDLE finished_event_ = nullptr;  // set once run() has released everything
    HANDLE parked_event_ = nullptr;    // set once a failure was reported; the thread only waits to end
    std::thread thread_;

    std::mutex mutex_;  // set-up and start hand-over only, never on the audio path
    std::condition_variable setup_done_;
    std::condition_variable start_done_;
    bool setup_finished_ = false;
    bool start_finished_ = false;
    AudioResult<void> setup_error_;
    AudioResult<void> start_error_;
};

class WasapiDevice final : public AudioDevice {
public:
    explicit WasapiDevice(ComPtr<IMMDevice> device) : device_(std::move(device)) {}

    AudioResult<DeviceDescription> description() const override {
        ComScope com;
        if (!com.usable()) return failure("cannot initialise COM");
        return describe_endpoint(device_.get());
    }

    AudioResult<StreamConfig> default_output_config() const override {
        ComScope com;
        if (!com.usable()) return failure("cannot initialise COM");
        return mix_config(device_.get());
    }

    AudioResult<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, DataCallback data,
                                                            ErrorCallback error) override {
        if (config.sample_format != SampleFormat::F32)
            return failure("unsupported sample format " + std::string(sample_format_name(config.sample_format)));
        auto stream = std::make_unique<WasapiStream>(device_, config, std::move(data), std::move(error));
        if (auto built = stream->build(); !built) return Failure(built.error());
        return std::unique_ptr<AudioStream>(std::move(stream));
    }

private:
    ComPtr<IMMDevice> device_;
};

}  // namespace

AudioResult<std::vector<std::unique_ptr<AudioDevice>>> WasapiHost::output_devices() {
    ComScope com;
    if (!com.usable()) return failure("cannot initialise COM");
    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(enumerator.put()));
    if (FAILED(hr)) return com_failure("cannot reach the audio endpoints", hr);
    // Active endpoints of both directions, in the system's order; only
    // those that can play (render endpoints with a mix format) are kept.
    ComPtr<IMMDeviceCollection> collection;
    hr = enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, collection.put());
    if (FAILED(hr)) return com_failure("cannot list the audio endpoints", hr);
    UINT count = 0;
    hr = collection->GetCount(&count);
    if (FAILED(hr)) return com_failure("cannot list the audio endpoints", hr);

    std::vector<std::unique_ptr<AudioDevice>> devices;
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> device;
        if (FAILED(collection->Item(i, device.put()))) continue;
        ComPtr<IMMEndpoint> endpoint;
        if (FAILED(device->QueryInterface(__uuidof(IMMEndpoint), reinterpret_cast<void**>(endpoint.put())))) continue;
        EDataFlow flow = eCapture;
        if (FAILED(endpoint->GetDataFlow(&flow)) || flow != eRender) continue;
        if (!mix_config(device.get())) continue;
        devices.push_back(std::make_unique<WasapiDevice>(device));
    }
    return devices;
}

}  // namespace riduridiz::audio::wasapi

namespace riduridiz::audio {

AudioHost& default_host() {
    static wasapi::WasapiHost host;
    return host;
}

}  // namespace riduridiz::audio
