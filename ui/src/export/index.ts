export {
  buildSelectionCsv,
  buildSelectionText,
  csvField,
  keptRows,
  sanitiseFileStem,
} from "./content";
export { exportSelection } from "./exportSelection";
export { ExportRow, type ExportRowProps } from "./ExportRow";
export { OriginalsExport } from "./OriginalsExport";
export { keptNameList, originalsFailureText } from "./keptOriginals";
