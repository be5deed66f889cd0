export {
  buildSelectionCsv,
  buildSelectionText,
  csvField,
  keptRows,
  sanitiseFileStem,
} from "./content";
export { exportSelection } from "./exportSelection";
export { ExportRow, type ExportRowProps } from "./ExportRow";
