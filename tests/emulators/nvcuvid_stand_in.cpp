// Stand-in for the NVDEC library: every entry point the loader resolves, each failing, since
// the probe only needs the library to be there.
//   STAND_IN_WITHOUT_MAP_FRAME   cuvidMapVideoFrame64 and cuvidUnmapVideoFrame64 are not
//                                exported
#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

extern "C" {

// Declared through the ffnvcodec types, so a definition with another signature fails to build.
tcuvidCtxLockCreate cuvidCtxLockCreate;
tcuvidCtxLockDestroy cuvidCtxLockDestroy;
tcuvidCreateVideoSource cuvidCreateVideoSource;
tcuvidSetVideoSourceState cuvidSetVideoSourceState;
tcuvidGetVideoSourceState cuvidGetVideoSourceState;
tcuvidGetSourceVideoFormat cuvidGetSourceVideoFormat;
tcuvidDestroyVideoSource cuvidDestroyVideoSource;
tcuvidCreateVideoParser cuvidCreateVideoParser;
tcuvidParseVideoData cuvidParseVideoData;
tcuvidDestroyVideoParser cuvidDestroyVideoParser;
tcuvidCreateDecoder cuvidCreateDecoder;
tcuvidDecodePicture cuvidDecodePicture;
tcuvidDestroyDecoder cuvidDestroyDecoder;

// Returns CUDA_ERROR_UNKNOWN and touches none of its arguments, like every function below that
// returns CUresult.
CUresult cuvidCtxLockCreate(CUvideoctxlock*, CUcontext) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidCtxLockDestroy(CUvideoctxlock) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidCreateVideoSource(CUvideosource*, const char*, CUVIDSOURCEPARAMS*) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidSetVideoSourceState(CUvideosource, cudaVideoState) {
  return CUDA_ERROR_UNKNOWN;
}
// This one returns a video state rather than a CUresult, so it reports cudaVideoState_Error.
cudaVideoState cuvidGetVideoSourceState(CUvideosource) {
  return cudaVideoState_Error;
}
CUresult cuvidGetSourceVideoFormat(CUvideosource, CUVIDEOFORMAT*, unsigned int) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidDestroyVideoSource(CUvideosource) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidCreateVideoParser(CUvideoparser*, CUVIDPARSERPARAMS*) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidParseVideoData(CUvideoparser, CUVIDSOURCEDATAPACKET*) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidDestroyVideoParser(CUvideoparser) {
  return CUDA_ERROR_UNKNOWN;
}
// Creating a decoder always fails, so no decoder handle is ever produced.
CUresult cuvidCreateDecoder(CUvideodecoder*, CUVIDDECODECREATEINFO*) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidDecodePicture(CUvideodecoder, CUVIDPICPARAMS*) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidDestroyDecoder(CUvideodecoder) {
  return CUDA_ERROR_UNKNOWN;
}

#ifndef STAND_IN_WITHOUT_MAP_FRAME
// Declared inside the condition too, so that with STAND_IN_WITHOUT_MAP_FRAME these two names are
// neither declared nor defined.
tcuvidMapVideoFrame64 cuvidMapVideoFrame64;
tcuvidUnmapVideoFrame64 cuvidUnmapVideoFrame64;

// Fails like the rest whatever frame index or pointers it gets.
CUresult cuvidMapVideoFrame64(CUvideodecoder, int, unsigned long long*, unsigned int*,
                              CUVIDPROCPARAMS*) {
  return CUDA_ERROR_UNKNOWN;
}
CUresult cuvidUnmapVideoFrame64(CUvideodecoder, unsigned long long) {
  return CUDA_ERROR_UNKNOWN;
}
#endif

}  // extern "C"
